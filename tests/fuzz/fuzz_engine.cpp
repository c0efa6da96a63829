/*
 * Drives fuzz targets on Windows by giving each input an Rng of its own, seeded from the run's
 * base seed, the target's name and the input's index, so that any failing input can be run again
 * alone from its printed seed. Options are read once from flags or environment variables and then
 * cached. RunTarget adapts a gtest target to RunTargetInChild, which loops over the inputs under
 * an unhandled-exception filter. That filter reports the target and seed that RunOne stores in two
 * globals before each input. Mutate supplies the byte- and unit-level edits that targets apply to
 * their samples.
 */
#include "tests/fuzz/fuzz_engine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <optional>

namespace torvane::fuzz {
namespace {

// One splitmix64 step: it advances `x` by a fixed increment and returns a scrambled copy, so
// repeated calls on the same variable give a sequence.
std::uint64_t SplitMix(std::uint64_t& x) {
  std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// FNV-1a of the target's name, so that targets draw different inputs from one base seed.
std::uint64_t NameHash(const char* name) {
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (; *name != '\0'; ++name) h = (h ^ static_cast<unsigned char>(*name)) * 0x100000001B3ull;
  return h;
}

// The three sources are combined with XOR and then passed through one mixing step, so two inputs
// whose indices differ by one still get unrelated seeds.
std::uint64_t InputSeed(std::uint64_t base, const char* name, std::uint64_t index) {
  std::uint64_t x = base ^ NameHash(name) ^ (index * 0xD1B54A32D192ED03ull);
  return SplitMix(x);
}

// Base 0 accepts decimal, 0x-hexadecimal and, through a leading 0, octal ("010" gives 8). The
// whole text must be consumed, so "12abc" or an empty text gives nullopt, and the caller then
// keeps its default.
std::optional<std::uint64_t> ParseNumber(const wchar_t* text) {
  if (text == nullptr || *text == L'\0') return std::nullopt;
  wchar_t* end = nullptr;
  const unsigned long long value = std::wcstoull(text, &end, 0);
  if (end == text || *end != L'\0') return std::nullopt;
  return value;
}

// "--name=value" from the command line, else the environment variable.
std::optional<std::wstring> Setting(const wchar_t* flag, const wchar_t* variable) {
  const std::wstring prefix = std::wstring(L"--") + flag + L"=";
  // The first matching argument wins. The __wargv null checks cover a process whose wide argument
  // vector is not filled in.
  for (int i = 1; i < __argc; ++i) {
    if (__wargv != nullptr && __wargv[i] != nullptr && std::wcsncmp(__wargv[i], prefix.c_str(), prefix.size()) == 0) {
      return std::wstring(__wargv[i] + prefix.size());
    }
  }
  wchar_t value[64] = {};
  const DWORD length = ::GetEnvironmentVariableW(variable, value, 64);
  // A length of 0 means the variable is unset or empty. A length of 64 or more is the size the
  // value would need, so a value of 64 units or longer (for example 70 units, reported as 71) is
  // treated as absent instead of being read cut short.
  if (length == 0 || length >= 64) return std::nullopt;
  return std::wstring(value);
}

Options ReadOptions() {
  Options options;
  LARGE_INTEGER now{};
  ::QueryPerformanceCounter(&now);
  // Without --fuzz_base_seed the base seed comes from the performance counter mixed with the
  // process id, so every run differs unless the seed is given.
  std::uint64_t mix = static_cast<std::uint64_t>(now.QuadPart) ^ (static_cast<std::uint64_t>(::GetCurrentProcessId()) << 32);
  options.baseSeed = SplitMix(mix);
  if (auto text = Setting(L"fuzz_base_seed", L"TORVANE_FUZZ_BASE_SEED")) {
    if (auto value = ParseNumber(text->c_str())) options.baseSeed = *value;
  }
  if (auto text = Setting(L"fuzz_seed", L"TORVANE_FUZZ_SEED")) {
    if (auto value = ParseNumber(text->c_str())) {
      options.replay = true;
      options.replaySeed = *value;
    }
  }
  if (auto text = Setting(L"fuzz_count", L"TORVANE_FUZZ_COUNT")) {
    if (auto value = ParseNumber(text->c_str())) options.count = static_cast<std::size_t>(*value);
  }
  // The result of wcstod is not checked: text that does not parse gives 0, and the run then counts
  // inputs instead of timing them.
  if (auto text = Setting(L"fuzz_seconds", L"TORVANE_FUZZ_SECONDS")) options.seconds = std::wcstod(text->c_str(), nullptr);
  return options;
}

// The input in progress, for the report of a fault.
const char* g_target = "";
// Set by RunOne before each input and by RunFixedCase (to 0), so that a fault in the middle of an
// input reports the seed of that input.
std::uint64_t g_seed = 0;

LONG WINAPI ReportFault(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD* record = pointers != nullptr ? pointers->ExceptionRecord : nullptr;
  std::fprintf(stderr,
               "[fuzz] FAULT 0x%08lX at %p in target %s, input seed 0x%016llX; replay with --fuzz_seed=0x%016llX\n",
               record != nullptr ? static_cast<unsigned long>(record->ExceptionCode) : 0ul,
               record != nullptr ? record->ExceptionAddress : nullptr, g_target,
               static_cast<unsigned long long>(g_seed), static_cast<unsigned long long>(g_seed));
  std::fflush(stderr);
  // Returning EXCEPTION_EXECUTE_HANDLER from the top-level filter ends the process, which is why
  // stderr is flushed first.
  return EXCEPTION_EXECUTE_HANDLER;
}

double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to, const LARGE_INTEGER& frequency) {
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Runs one input; true when it held.
bool RunOne(const char* name, std::uint64_t seed, const std::function<bool(Rng&)>& one) {
  g_target = name;
  g_seed = seed;
  // The Rng is built only from `seed`, so a replay with the same seed draws the same input.
  Rng rng(seed);
  if (!one(rng)) {
    std::fprintf(stderr, "[fuzz] %s: input seed 0x%016llX failed; replay with --fuzz_seed=0x%016llX\n", name,
                 static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed));
    return false;
  }
  return true;
}

}  // namespace

Rng::Rng(std::uint64_t seed) {
  // Each of the four state words takes the next splitmix64 output of the one seed, so state_ is
  // filled from a single 64-bit value.
  for (auto& word : state_) word = SplitMix(seed);
}

std::uint64_t Rng::Next() {
  const std::uint64_t result = Rotl(state_[1] * 5, 7) * 9;
  const std::uint64_t t = state_[1] << 17;
  state_[2] ^= state_[0];
  state_[3] ^= state_[1];
  state_[1] ^= state_[2];
  state_[0] ^= state_[3];
  state_[2] ^= t;
  state_[3] = Rotl(state_[3], 45);
  return result;
}

// Reduction by modulo. The n == 0 case avoids a division by zero and returns 0.
std::size_t Rng::Below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(Next() % n); }

std::string Rng::Bytes(std::size_t n) {
  std::string bytes(n, '\0');
  // Each byte is the low 8 bits of its own Next() draw.
  for (auto& b : bytes) b = static_cast<char>(Next());
  return bytes;
}

std::size_t Rng::LengthNear(std::initializer_list<std::size_t> edges, std::size_t max) {
  if (edges.size() != 0 && Chance(3, 4)) {
    const std::size_t edge = edges.begin()[Below(edges.size())];
    const std::size_t length = edge + Below(5);
    // The draw is edge-2 to edge+2, clamped to [0, max]. For example, edge 511 plus offset 4 gives
    // 513, which exceeds max 511 and returns 511. Edge 0 with offsets 0, 1 or 2 all give 0, so 0
    // is favoured.
    return length < 2 ? 0 : (length - 2 > max ? max : length - 2);
  }
  // In the other quarter of cases, or when no edges are given, the length is uniform over [0,
  // max].
  return Below(max + 1);
}

namespace {

template <typename Text>
void Mutate(Rng& rng, Text& data, const std::vector<Text>& dictionary, std::size_t maxSteps, std::size_t maxSize,
            const Text* other) {
  using Unit = typename Text::value_type;
  const std::size_t steps = rng.Between(1, maxSteps);
  for (std::size_t step = 0; step < steps; ++step) {
    // The position is drawn before the operation is chosen, so operations 0, 1, 4, 7 and 8 consume
    // this draw without using it.
    const std::size_t at = rng.Below(data.size() + 1);
    switch (rng.Below(9)) {
      case 0:  // flip a bit
        if (!data.empty()) {
          auto& unit = data[rng.Below(data.size())];
          unit = static_cast<Unit>(unit ^ (Unit{1} << rng.Below(sizeof(Unit) * 8)));
        }
        break;
      case 1:  // set a unit
        if (!data.empty()) data[rng.Below(data.size())] = static_cast<Unit>(rng.Next());
        break;
      case 2: {  // insert random units
        Text random(rng.Between(1, 16), Unit{});
        for (auto& unit : random) unit = static_cast<Unit>(rng.Next());
        data.insert(at, random);
        break;
      }
      case 3:  // insert a token
        if (!dictionary.empty()) data.insert(at, rng.Pick(dictionary));
        break;
      case 4:  // delete a range
        // A count that runs past the end erases up to the end.
        if (!data.empty()) data.erase(rng.Below(data.size()), rng.Between(1, 32));
        break;
      case 5:  // duplicate a range
        if (!data.empty()) {
          const std::size_t from = rng.Below(data.size());
          data.insert(at, data.substr(from, rng.Between(1, 64)));
        }
        break;
      case 6: {  // repeat a range until the data is long (long lines, many sections)
        if (!data.empty()) {
          const std::size_t from = rng.Below(data.size());
          const Text piece = data.substr(from, rng.Between(1, 8));
          const std::size_t times = rng.Between(16, 2048);
          Text repeated;
          // The loop stops once the repeated text reaches maxSize. The clamp after the switch then
          // trims the data as a whole.
          for (std::size_t i = 0; i < times && repeated.size() < maxSize; ++i) repeated += piece;
          data.insert(at, repeated);
        }
        break;
      }
      case 7:  // truncate
        data.resize(rng.Below(data.size() + 1));
        break;
      case 8:  // splice with another input
        if (other != nullptr && !other->empty()) {
          data.resize(rng.Below(data.size() + 1));
          // Keeps a random prefix of `data` and appends a random suffix of `other`.
          data += other->substr(rng.Below(other->size()));
        }
        break;
    }
    // The clamp runs after every step, so no step starts with data longer than maxSize.
    if (data.size() > maxSize) data.resize(maxSize);
  }
}

}  // namespace

void MutateBytes(Rng& rng, std::string& data, const std::vector<std::string>& dictionary, std::size_t maxSteps,
                 std::size_t maxSize, const std::string* other) {
  Mutate(rng, data, dictionary, maxSteps, maxSize, other);
}

void MutateUnits(Rng& rng, std::wstring& data, const std::vector<std::wstring>& dictionary, std::size_t maxSteps,
                 std::size_t maxSize) {
  // `other` is always null here, so unit mutation never splices.
  Mutate<std::wstring>(rng, data, dictionary, maxSteps, maxSize, nullptr);
}

const Options& RunOptions() {
  // The function-local static is initialized once, on first use, so later changes to the
  // environment do not affect this run.
  static const Options options = ReadOptions();
  return options;
}

TargetRun RunTarget(const char* name, std::size_t defaultCount, const std::function<void(Rng&)>& one) {
  bool failed = false;
  return RunTargetInChild(
      name, defaultCount,
      [&](Rng& rng) {
        one(rng);
        // HasFailure covers the whole current test, so a failure recorded earlier in the same test
        // stops the loop at its first input. The `failed` flag is not read here.
        return !::testing::Test::HasFailure();
      },
      &failed);
}

TargetRun RunTargetInChild(const char* name, std::size_t defaultCount, const std::function<bool(Rng&)>& one,
                           bool* failed) {
  *failed = false;
  const Options& options = RunOptions();
  const LPTOP_LEVEL_EXCEPTION_FILTER previous = ::SetUnhandledExceptionFilter(&ReportFault);
  TargetRun run;
  LARGE_INTEGER frequency{}, start{}, now{};
  ::QueryPerformanceFrequency(&frequency);
  ::QueryPerformanceCounter(&start);
  if (options.replay) {
    std::fprintf(stderr, "[fuzz] %s: replaying input seed 0x%016llX\n", name,
                 static_cast<unsigned long long>(options.replaySeed));
    *failed = !RunOne(name, options.replaySeed, one);
    run.inputs = 1;
  } else {
    // A count of 0 means the option was not given, and the target's own defaultCount is used.
    const std::size_t count = options.count != 0 ? options.count : defaultCount;
    std::fprintf(stderr, "[fuzz] %s: base seed 0x%016llX (--fuzz_base_seed), %s\n", name,
                 static_cast<unsigned long long>(options.baseSeed),
                 options.seconds > 0 ? "timed" : std::to_string(count).append(" inputs").c_str());
    for (std::uint64_t index = 0;; ++index) {
      // A positive time limit takes precedence over the count. It is checked before each input, so
      // a very small limit can run no input at all.
      if (options.seconds > 0) {
        ::QueryPerformanceCounter(&now);
        if (Seconds(start, now, frequency) >= options.seconds) break;
      } else if (index >= count) {
        break;
      }
      ++run.inputs;
      if (!RunOne(name, InputSeed(options.baseSeed, name, index), one)) {
        *failed = true;
        break;
      }
    }
  }
  ::QueryPerformanceCounter(&now);
  run.seconds = Seconds(start, now, frequency);
  // The rate is 0 rather than a division by zero when no time was measured.
  std::fprintf(stderr, "[fuzz] %s: %zu inputs in %.2f s (%.0f inputs/s)\n", name, run.inputs, run.seconds,
               run.seconds > 0 ? static_cast<double>(run.inputs) / run.seconds : 0.0);
  std::fflush(stderr);
  ::SetUnhandledExceptionFilter(previous);
  return run;
}

std::vector<std::wstring> OptionArguments() {
  const Options& options = RunOptions();
  auto hex = [](std::uint64_t value) {
    wchar_t text[24];
    std::swprintf(text, 24, L"0x%016llX", static_cast<unsigned long long>(value));
    return std::wstring(text);
  };
  // The base seed is always passed, including one drawn at random, so a child derives the same
  // input seeds. The 0x form is read back by ParseNumber.
  std::vector<std::wstring> arguments = {L"--fuzz_base_seed=" + hex(options.baseSeed)};
  if (options.replay) arguments.push_back(L"--fuzz_seed=" + hex(options.replaySeed));
  // The count and the time limit are passed only when they differ from their unset values.
  if (options.count != 0) arguments.push_back(L"--fuzz_count=" + std::to_wstring(options.count));
  if (options.seconds > 0) arguments.push_back(L"--fuzz_seconds=" + std::to_wstring(options.seconds));
  return arguments;
}

void RunFixedCase(const char* name, const std::function<void()>& check) {
  const LPTOP_LEVEL_EXCEPTION_FILTER previous = ::SetUnhandledExceptionFilter(&ReportFault);
  g_target = name;
  g_seed = 0;
  check();
  ::SetUnhandledExceptionFilter(previous);
}

}  // namespace torvane::fuzz

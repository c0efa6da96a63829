// The suite's input generator: a seeded generator per input, structure-aware mutations of valid
// samples, pure random bytes, and the loop that runs a target's inputs.
//
// Every input has a seed of its own, derived from the run's base seed, the target's name and the
// input's number; a failing input prints its seed, and "--fuzz_seed=<seed>" (or the environment
// variable TORVANE_FUZZ_SEED) runs that one input again. "--fuzz_count=<n>" (TORVANE_FUZZ_COUNT)
// sets the inputs per target, "--fuzz_seconds=<s>" (TORVANE_FUZZ_SECONDS) runs each target for
// that long instead, "--fuzz_base_seed=<seed>" (TORVANE_FUZZ_BASE_SEED) repeats a whole run.
// Seeds are decimal or 0x-hexadecimal.
#pragma once

#include "base/win.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace torvane::fuzz {

// xoshiro256** seeded through splitmix64: fast, and the same sequence on every machine.
class Rng {
 public:
  explicit Rng(std::uint64_t seed);
  std::uint64_t Next();
  // Uniform in [0, n); 0 when n is 0.
  std::size_t Below(std::size_t n);
  // Uniform in [low, high].
  std::size_t Between(std::size_t low, std::size_t high) { return low + Below(high - low + 1); }
  // True with probability numerator/denominator.
  bool Chance(unsigned numerator, unsigned denominator) { return Below(denominator) < numerator; }
  BYTE Byte() { return static_cast<BYTE>(Next()); }
  WCHAR Unit() { return static_cast<WCHAR>(Next()); }
  template <typename T>
  const T& Pick(const std::vector<T>& items) { return items[Below(items.size())]; }
  template <typename T>
  T Pick(std::initializer_list<T> items) { return items.begin()[Below(items.size())]; }

  // `n` random bytes.
  std::string Bytes(std::size_t n);
  // A length that favours the edges around each of `edges` (edge-2 to edge+2), else any in [0, max].
  std::size_t LengthNear(std::initializer_list<std::size_t> edges, std::size_t max);

 private:
  std::uint64_t state_[4];
};

// Applies 1 to `maxSteps` random byte-level mutations to `data`: bit flips, byte sets, inserts of
// random bytes or of a `dictionary` token, deletions, duplications of a range, repetition of a
// range until the data grows long, truncation, a splice with `other` when given.
void MutateBytes(Rng& rng, std::string& data, const std::vector<std::string>& dictionary, std::size_t maxSteps,
                 std::size_t maxSize, const std::string* other = nullptr);

// The same on UTF-16 units; `unitDictionary` holds interesting units (invalid surrogates, NUL, ...).
void MutateUnits(Rng& rng, std::wstring& data, const std::vector<std::wstring>& dictionary, std::size_t maxSteps,
                 std::size_t maxSize);

// The options of this run (see the top of the file).
struct Options {
  std::uint64_t baseSeed = 0;
  bool replay = false;          // run exactly one input, `replaySeed`
  std::uint64_t replaySeed = 0;
  std::size_t count = 0;        // inputs per target; 0: the target's own count
  double seconds = 0;           // when positive: run each target this long
};
const Options& RunOptions();

// What one target did in a run.
struct TargetRun {
  std::size_t inputs = 0;
  double seconds = 0;
};

// Runs `one` for the inputs of target `name` (`defaultCount` of them unless the options say
// otherwise), each with its own generator, and stops at the first input that fails the current
// test, printing its seed. A fault inside an input (an access violation) ends the process with a
// line that names the target and the input's seed. Prints the target's count and rate.
TargetRun RunTarget(const char* name, std::size_t defaultCount, const std::function<void(Rng&)>& one);

// The same loop in a child process, which has no test to fail: `one` says whether the input
// held. `*failed` tells whether an input failed (its seed is printed).
TargetRun RunTargetInChild(const char* name, std::size_t defaultCount, const std::function<bool(Rng&)>& one,
                           bool* failed);

// The options of this run as arguments for a child that runs a target in a process of its own.
std::vector<std::wstring> OptionArguments();

// Runs one fixed case (an input that failed once, kept as a row of the suite) with the same
// report of a fault, naming the case.
void RunFixedCase(const char* name, const std::function<void()>& check);

}  // namespace torvane::fuzz

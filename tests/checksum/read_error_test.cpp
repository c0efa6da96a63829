// A read that fails part-way must make a checksum operation fail, never pass off the bytes read
// so far as the checksum of the whole input.
//
// Wine does not enforce byte-range locks on reads, so a locked region of an ordinary file reads
// normally there. Two inputs that do fail under Wine stand in:
// - a named pipe whose server sends some bytes, waits until the client has read them all and
//   then disconnects it: the next read fails (ERROR_PIPE_NOT_CONNECTED) in the middle of the
//   stream. Pipe names do not pass the existence test of CalculateCheckSum, so it cannot take
//   this input;
// - the Linux file /proc/self/mem seen through drive Z: it exists and opens, and its first read
//   fails (address 0 is never mapped).
#include "checksum/crc32.h"
#include "checksum/md5.h"

#include "base/unique_resource.h"
#include "tests/checksum/checksum_test_util.h"
#include "tests/support/wine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

namespace {

using torvane::test::Narrow;
using torvane::test::Pattern;

constexpr DWORD kUntouched = 0x5A5A5A5Au;
constexpr BYTE kUntouchedByte = 0xA5;

// A named pipe whose server writes `bytes` to its first client, waits until the client has read
// all of them, and disconnects it.
class DisconnectingPipe {
 public:
  explicit DisconnectingPipe(std::string bytes) : bytes_(std::move(bytes)) {
    static std::atomic<unsigned> counter{0};
    name_ = L"\\\\.\\pipe\\torvane-checksum-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
            std::to_wstring(counter++);
    pipe_.reset(::CreateNamedPipeW(name_.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0,
                                   nullptr));
    if (pipe_) server_.reset(::CreateThread(nullptr, 0, &DisconnectingPipe::ServeThread, this, 0, nullptr));
  }
  ~DisconnectingPipe() { Finish(); }
  DisconnectingPipe(const DisconnectingPipe&) = delete;
  DisconnectingPipe& operator=(const DisconnectingPipe&) = delete;

  bool created() const { return pipe_.is_valid(); }
  const std::wstring& name() const { return name_; }
  // True once the client has read every byte and has been disconnected; call after the client
  // has finished.
  bool disconnectedAfterAllWasRead() {
    Finish();
    return disconnected_;
  }

 private:
  void Finish() {
    if (!server_) return;
    // When no client came, a client that leaves at once releases the server from its wait;
    // otherwise the pipe is busy or no longer listening and this open fails harmlessly.
    const torvane::unique_hfile unblock(
        ::CreateFileW(name_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ::WaitForSingleObject(server_.get(), INFINITE);
    server_.reset();
  }

  static DWORD WINAPI ServeThread(void* self) {
    static_cast<DisconnectingPipe*>(self)->Serve();
    return 0;
  }

  void Serve() {
    if (!::ConnectNamedPipe(pipe_.get(), nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED) return;
    DWORD written = 0;
    if (!::WriteFile(pipe_.get(), bytes_.data(), static_cast<DWORD>(bytes_.size()), &written, nullptr) ||
        written != bytes_.size()) {
      return;
    }
    // Returns once the client has read everything written.
    if (!::FlushFileBuffers(pipe_.get())) return;
    disconnected_ = ::DisconnectNamedPipe(pipe_.get()) != FALSE;
  }

  std::string bytes_;
  std::wstring name_;
  torvane::unique_hfile pipe_;
  bool disconnected_ = false;
  // A Win32 thread: the tree builds with the compiler's win32 thread model, which has no std::thread.
  torvane::unique_handle server_;
};

// One operation on an input that fails to read: it must report failure and leave its result.
struct FailingRead {
  const char* name;
  // Runs the operation on `path`; true when it reported success or wrote its result.
  bool (*succeedsOrWrites)(const std::wstring& path);
};

bool CrcOperationAnswered(int result, DWORD crc) { return result != 0 || crc != kUntouched; }

bool DigestAnswered(int result, const BYTE* digest) {
  for (int index = 0; index < 16; ++index) {
    if (digest[index] != kUntouchedByte) return true;
  }
  return result != 0;
}

const FailingRead kCrcOperations[] = {
    {"CalculateFileCRC",
     [](const std::wstring& path) {
       DWORD crc = kUntouched;
       return CrcOperationAnswered(CCrc32().CalculateFileCRC(Narrow(path).c_str(), &crc), crc);
     }},
    {"CalculateStreamCRC",
     [](const std::wstring& path) {
       DWORD crc = kUntouched;
       return CrcOperationAnswered(CCrc32().CalculateStreamCRC(Narrow(path).c_str(), &crc), crc);
     }},
};

const FailingRead kCheckSum = {"CalculateCheckSum", [](const std::wstring& path) {
                                 DWORD crc = kUntouched;
                                 return CrcOperationAnswered(CalculateCheckSum(path.c_str(), &crc) ? 1 : 0, crc);
                               }};

const FailingRead kMd5Operations[] = {
    {"CalculateFileMD5",
     [](const std::wstring& path) {
       BYTE digest[16];
       std::memset(digest, kUntouchedByte, sizeof(digest));
       CMd5 md5;
       return DigestAnswered(md5.CalculateFileMD5(Narrow(path).c_str(), digest), digest);
     }},
    {"CalculateMD5",
     [](const std::wstring& path) {
       BYTE digest[16];
       std::memset(digest, kUntouchedByte, sizeof(digest));
       const torvane::unique_hfile file(
           ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
       CMd5 md5;
       return file && DigestAnswered(md5.CalculateMD5(file.get(), digest), digest);
     }},
    {"CryptCalculateFileMD5W",
     [](const std::wstring& path) {
       BYTE digest[16];
       std::memset(digest, kUntouchedByte, sizeof(digest));
       CMd5 md5;
       return DigestAnswered(md5.CryptCalculateFileMD5W(path.c_str(), digest), digest);
     }},
};

template <typename Check>
void ForEachPathOperation(Check check) {
  for (const FailingRead& operation : kCrcOperations) check(operation);
  for (const FailingRead& operation : kMd5Operations) check(operation);
}

TEST(ReadError, FailureInTheMiddleOfAStreamFailsTheOperation) {
  ForEachPathOperation([](const FailingRead& operation) {
    SCOPED_TRACE(operation.name);
    // More than two blocks arrive before the failure.
    DisconnectingPipe pipe(Pattern(3000));
    ASSERT_TRUE(pipe.created()) << ::GetLastError();
    EXPECT_FALSE(operation.succeedsOrWrites(pipe.name()));
    EXPECT_TRUE(pipe.disconnectedAfterAllWasRead()) << "the failure must come after the bytes were read";
  });
}

TEST(ReadError, FailureOfAnExistingFilesReadFailsTheOperation) {
  // The input must be what this test relies on: an existing file whose open succeeds and whose
  // read fails.
  if (!torvane::test::UnreadableFileAvailable()) GTEST_SKIP() << "no file here whose read fails: not under Wine on Linux";
  const std::wstring path = torvane::test::kUnreadableFile;
  {
    SCOPED_TRACE(kCheckSum.name);
    EXPECT_FALSE(kCheckSum.succeedsOrWrites(path));
  }
  ForEachPathOperation([&](const FailingRead& operation) {
    SCOPED_TRACE(operation.name);
    EXPECT_FALSE(operation.succeedsOrWrites(path));
  });
}

}  // namespace

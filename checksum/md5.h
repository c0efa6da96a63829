// MD5 digests (RFC 1321) of buffers and files: the class's own code behind the interface IMd5,
// and the system's cryptographic service provider. A digest is always the 16 raw bytes of the
// standard (state words A, B, C, D, each least significant byte first).
#pragma once

#include "base/win.h"

// Working state of one computation. The owner zero-fills it before Init.
struct MD5Context {
  DWORD count[2];    // message bits fed so far, modulo 2^64, low word first
  BYTE digest[16];   // the result, written by Final
  BYTE buffer[64];   // the input block being filled
  DWORD state[4];    // chaining values A, B, C, D
};

// The MD5 operations, in this order in the virtual table. Every operation returns 1 on success
// and 0 on failure; a digest or match out-parameter is written only on success.
class IMd5 {
 public:
  // Digest of the file at the narrow path `pszFileName` into `pbDigest` (16 bytes).
  virtual int CalculateFileMD5(const char* pszFileName, BYTE* pbDigest) = 0;
  // Digest of `dwLength` bytes at `pbData` into `pbDigest` (16 bytes).
  virtual int CalculateBufferMD5(const BYTE* pbData, DWORD dwLength, BYTE* pbDigest) = 0;
  // Computes the file's digest and sets `*pnMatch` to 1 when it equals the 16 bytes of
  // `pbExpected`, else 0. The result tells whether the digest could be computed; on 0 the match
  // value is untouched.
  virtual int VerifyFileMD5(const char* pszFileName, const BYTE* pbExpected, int* pnMatch) = 0;
  // As VerifyFileMD5 for `dwLength` bytes at `pbData`.
  virtual int VerifyBufferMD5(const BYTE* pbData, DWORD dwLength, const BYTE* pbExpected, int* pnMatch) = 0;
  // Starts a computation: zero bit count, standard initial state. Sets nothing else.
  virtual int Init(MD5Context* pContext) = 0;
  // Feeds `dwLength` bytes; a partial block stays in the context for the next call.
  virtual int Update(MD5Context* pContext, const BYTE* pbData, DWORD dwLength) = 0;
  // Pads the message, compresses the last block(s) and writes the context's `digest`.
  virtual int Final(MD5Context* pContext) = 0;
  // The compression function: folds the sixteen words of `pdwBlock` into the four words of
  // `pdwState`.
  virtual int Transform(const DWORD* pdwBlock, DWORD* pdwState) = 0;

 protected:
  // The interface's table holds the eight operations only: no virtual destructor. Destruction
  // through an IMd5 pointer is therefore not allowed.
  IMd5() = default;
  IMd5(const IMd5&) = default;
  IMd5& operator=(const IMd5&) = default;
  ~IMd5() = default;
};

// The class's own MD5 code. It has no data: every operation works on a context that it is given
// or keeps as a local, so one object serves any number of computations at once. Operations call
// each other through the virtual table, so a derived class that replaces one operation changes
// every operation built on it.
class CMd5 : public IMd5 {
 public:
  int CalculateFileMD5(const char* pszFileName, BYTE* pbDigest) override;
  int CalculateBufferMD5(const BYTE* pbData, DWORD dwLength, BYTE* pbDigest) override;
  int VerifyFileMD5(const char* pszFileName, const BYTE* pbExpected, int* pnMatch) override;
  int VerifyBufferMD5(const BYTE* pbData, DWORD dwLength, const BYTE* pbExpected, int* pnMatch) override;
  int Init(MD5Context* pContext) override;
  int Update(MD5Context* pContext, const BYTE* pbData, DWORD dwLength) override;
  int Final(MD5Context* pContext) override;
  int Transform(const DWORD* pdwBlock, DWORD* pdwState) override;

  // Digest of the file at the wide path `pszFileName` into `pbDigest`, read with the C runtime's
  // descriptor I/O. 0 on a null pointer, a file that cannot be opened or a failed read.
  int CalculateFileMD5W(const WCHAR* pszFileName, BYTE* pbDigest);

  // Digest of the bytes from the current position of the open file `hFile` to its end. The
  // handle stays open and belongs to the caller on every path. 0 for INVALID_HANDLE_VALUE, a
  // null digest or a failed read.
  int CalculateMD5(HANDLE hFile, BYTE* pbDigest);

  // Digest of the file computed by the system's cryptographic provider (PROV_RSA_FULL,
  // CALG_MD5). 0 on a null pointer, when the provider is unavailable, or the file cannot be
  // opened or read. The object itself is not used.
  int CryptCalculateFileMD5W(const WCHAR* pszFileName, BYTE* pbDigest);
  // As CryptCalculateFileMD5W for a narrow path in the ANSI code page.
  int CryptCalculateFileMD5(const char* pszFileName, BYTE* pbDigest);
};

// Digest of a file: by the provider when it can, else by CMd5's own code. `pbDigest` receives the
// 16 bytes on success; false when neither way computes the digest.
bool GetFileMD5(const char* pszFileName, BYTE* pbDigest);
bool GetFileMD5W(const WCHAR* pszFileName, BYTE* pbDigest);

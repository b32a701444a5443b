// MD5 (RFC 1321) and the credential digest: the MD5 of a text's UTF-16LE code
// units, which some requests send in place of the text.
//
// Thread safety: an Md5 object is one computation, used by one thread at a
// time; any number of threads may compute digests at once. Nothing allocates.
#ifndef ZEFFRAM_CORE_DIGEST_H_
#define ZEFFRAM_CORE_DIGEST_H_

#include <cstddef>
#include <cstdint>

#include "zeffram/export.h"

namespace zf {

class Md5 {
  public:
    Md5();

    void Update(const void* bytes, std::size_t count);
    // Adds each unit as two bytes, low byte first, whatever the host's byte
    // order.
    void UpdateUtf16Le(const zwchar* units, std::size_t count);
    // Writes the 16-byte digest (A, B, C, D, each low byte first).
    // REQUIRES: called once; the object is not used afterwards.
    void Final(unsigned char digest[16]);

  private:
    void Block(const std::uint32_t words[16]);

    std::uint32_t m_state[4];
    std::uint64_t m_bytes;  // message length so far
    unsigned char m_pending[64];
};

// The credential digest of units code units (the terminator not included).
void CredentialDigest(const zwchar* text, std::size_t units, unsigned char digest[16]);

}  // namespace zf

#endif  // ZEFFRAM_CORE_DIGEST_H_

// MD5 message digest (RFC 1321) of a byte string or of a file's contents,
// handed out as 32 lowercase hexadecimal characters.
#pragma once

#include <memory>
#include <string>

struct Md5Context;

class CMd5Digest {
public:
    // With `isFile` set, `input` names a file (narrow, ANSI code page) whose
    // contents are digested; otherwise the bytes of `input` themselves.
    CMd5Digest(const std::string& input, bool isFile);
    ~CMd5Digest();
    CMd5Digest(const CMd5Digest&) = delete;
    CMd5Digest& operator=(const CMd5Digest&) = delete;

    // False for an empty input or a file that cannot be opened; the hex text
    // then stays empty. A read error ends the file like its end does.
    bool Compute();
    std::string HexDigest() const { return m_strHex; }

private:
    std::unique_ptr<Md5Context> m_pContext;
    std::string m_strHex;
    std::string m_strInput;
    bool m_bFile;
};

#pragma once
// A self-signed TLS certificate for 127.0.0.1 and localhost, made at run time, for the fake
// service's HTTPS mode. The certificate is its own authority: a client that trusts cert_pem
// (libcurl's CAINFO) verifies the server fully, host name included.

#include <filesystem>

namespace voxlet::fake {

struct TestCertificate {
    std::filesystem::path cert_pem;  ///< the certificate, also the client's trust anchor
    std::filesystem::path key_pem;   ///< its private key (P-256)
};

/// Writes a new key and certificate (valid for a day) into `dir`. Throws std::runtime_error
/// with OpenSSL's reason when it cannot.
TestCertificate make_test_certificate(const std::filesystem::path& dir);

}  // namespace voxlet::fake

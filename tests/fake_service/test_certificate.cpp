#include "fake_service/test_certificate.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace voxlet::fake {
namespace {

// Binds an OpenSSL free function into a deleter type, so unique_ptr calls EVP_PKEY_free or
// X509_free.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;

[[noreturn]] void fail(const char* what) {
    char reason[256] = "";
    ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
    throw std::runtime_error(std::string("test certificate: ") + what + ": " + reason);
}

void add_extension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Subject and issuer are both this certificate, so extensions that refer to the issuer resolve
    // against itself.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext || !X509_add_ext(cert, ext, -1)) fail("extension");
    X509_EXTENSION_free(ext);
}

// The FILE closes when f goes out of scope, on return or throw. A false result from the writer
// raises an error naming the path.
void write_pem(const std::filesystem::path& path, auto&& write) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "w"), &std::fclose);
    if (!f || !write(f.get())) fail(path.c_str());
}

}  // namespace

TestCertificate make_test_certificate(const std::filesystem::path& dir) {
    Key key(EVP_EC_gen("P-256"));
    if (!key) fail("key");
    Cert cert(X509_new());
    if (!cert) fail("certificate");
    // Version value 2 means X.509 v3, which the extensions below need.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Starts one minute in the past to absorb small clock differences, and ends 24 hours ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"),
                               -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    X509_set_pubkey(cert.get(), key.get());
    // CA:TRUE lets a client use the certificate as its own trust anchor. The subjectAltName
    // carries the IP address and the name that host checks match.
    add_extension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    if (!X509_sign(cert.get(), key.get(), EVP_sha256())) fail("signing");

    std::filesystem::create_directories(dir);
    TestCertificate out{dir / "cert.pem", dir / "key.pem"};
    write_pem(out.cert_pem, [&](FILE* f) { return PEM_write_X509(f, cert.get()) == 1; });
    write_pem(out.key_pem, [&](FILE* f) {
        return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    });
    return out;
}

}  // namespace voxlet::fake

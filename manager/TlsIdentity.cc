/*
 * Keeps one key pair and self-signed certificate in a file and builds from them the TLS context
 * that links are made with. load makes the pair when the file is missing, then checks and reads
 * the file in the same way whether it is new or old. The fingerprint is computed by the same
 * function for the own certificate and for a peer's, so the two can be compared as text.
 */
#include "manager/TlsIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "util/HomeDir.h"

namespace {

// The chain is not what is checked: a self-signed certificate is the
// rule here, and what a peer proves is only that it holds the key whose
// certificate it shows. Who that is, the known peers say.
int any_certificate(int, X509_STORE_CTX*)
{
    return 1;
}

bool make_dirs(const std::string& path, std::string& err)
{
    // Makes each leading part in turn: "/a/b" gives "/a", then "/a/b" when no further slash is
    // found. Parts that exist already are passed over.
    for (size_t p = 1; p != std::string::npos && p < path.size();) {
        p = path.find('/', p + 1);
        std::string d = path.substr(0, p);
        if (mkdir(d.c_str(), 0700) != 0 && errno != EEXIST) {
            err = "cannot make " + d + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

}  // namespace

TlsIdentity::~TlsIdentity()
{
    SSL_CTX_free(ctx_);
}

std::string TlsIdentity::config_dir()
{
    std::string home = util::home_directory();
    return (home.empty() ? std::string(".") : home) + "/.config/lumeno";
}

std::string TlsIdentity::last_error()
{
    // Takes the oldest entry of the queue; the rest are cleared so that they do not turn up in a
    // later message.
    unsigned long e = ERR_get_error();
    char buf[256] = "";
    if (e)
        ERR_error_string_n(e, buf, sizeof buf);
    ERR_clear_error();
    return e ? buf : std::strerror(errno);
}

std::string TlsIdentity::fingerprint_of(X509* cert)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // The empty string is what PeerLink's handshake takes for a missing certificate.
    if (!cert || !X509_digest(cert, EVP_sha256(), md, &n))
        return "";
    std::string s = "SHA256:";
    // Two digits and the closing zero. A SHA-256 digest has 32 bytes, so the text comes to 7 + 64
    // = 71 characters.
    char h[3];
    for (unsigned int i = 0; i < n; ++i) {
        std::snprintf(h, sizeof h, "%02x", md[i]);
        s += h;
    }
    return s;
}

bool TlsIdentity::make(const std::string& cn, std::string& err)
{
    size_t slash = path_.rfind('/');
    if (slash != std::string::npos && !make_dirs(path_.substr(0, slash), err))
        return false;
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* x = X509_new();
    bool ok = key && x;
    if (ok) {
        unsigned char serial[8];
        RAND_bytes(serial, sizeof serial);
        // With the top bit clear the serial fits eight bytes as a positive DER integer.
        serial[0] &= 0x7f;
        BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
        ok = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x));
        BN_free(bn);
    }
    if (ok) {
        // X.509 counts versions from 0, so 2 means version 3.
        X509_set_version(x, 2);
        X509_gmtime_adj(X509_getm_notBefore(x), -3600);
        X509_time_adj_ex(X509_getm_notAfter(x), 36500, 0, nullptr);
        // The name is the certificate's own and is filled in place; giving it as the issuer too
        // makes the certificate self-signed. The signature comes last because it covers every
        // field set before it.
        X509_NAME* name = X509_get_subject_name(x);
        ok = X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                        reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1,
                                        0) &&
             X509_set_issuer_name(x, name) && X509_set_pubkey(x, key) &&
             X509_sign(x, key, EVP_sha256()) > 0;
    }
    // Written beside the file and renamed over it, so that a half-written
    // key is never taken for one.
    std::string tmp = path_ + ".new";
    FILE* f = nullptr;
    if (ok) {
        // A file left by a start that broke off would make O_EXCL fail.
        unlink(tmp.c_str());
        // The mode is given at creation, so the key is at no moment readable by others, and load
        // accepts no wider one.
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        f = fd >= 0 ? fdopen(fd, "w") : nullptr;
        if (!f) {
            err = "cannot write " + tmp + ": " + std::strerror(errno);
            // When fdopen fails the descriptor is still this function's to close.
            if (fd >= 0)
                close(fd);
            ok = false;
        }
    } else {
        err = "cannot make a key pair: " + TlsIdentity::last_error();
    }
    if (f) {
        // Key first, then certificate: load reads them in this order from one open file.
        ok = PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) &&
             PEM_write_X509(f, x);
        // The data must be on disk before the rename gives it the real name. ok stands last so
        // that the flush runs even after a failed write.
        ok = std::fflush(f) == 0 && fsync(fileno(f)) == 0 && ok;
        std::fclose(f);
        if (!ok || rename(tmp.c_str(), path_.c_str()) != 0) {
            err = "cannot write " + path_ + ": " + std::strerror(errno);
            unlink(tmp.c_str());
            ok = false;
        }
    }
    X509_free(x);
    EVP_PKEY_free(key);
    if (ok)
        std::fprintf(stderr, "lumeno: made a new key pair in %s\n", path_.c_str());
    return ok;
}

bool TlsIdentity::load(const std::string& path, const std::string& cn, std::string& err)
{
    path_ = path;
    struct stat st;
    // lstat does not follow a symbolic link, so a link in the file's place fails the plain-file
    // test below.
    if (lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            err = path + ": " + std::strerror(errno);
            return false;
        }
        if (!make(cn, err))
            return false;
        if (lstat(path.c_str(), &st) != 0) {
            err = path + ": " + std::strerror(errno);
            return false;
        }
    }
    // A key others may read, or one another user may replace, is no one's.
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077)) {
        err = path + " must be a plain file of this user that only it may read (mode 0600)";
        return false;
    }
    FILE* f = std::fopen(path.c_str(), "re");
    if (!f) {
        err = path + ": " + std::strerror(errno);
        return false;
    }
    EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    X509* cert = key ? PEM_read_X509(f, nullptr, nullptr, nullptr) : nullptr;
    std::fclose(f);
    SSL_CTX* ctx = cert ? SSL_CTX_new(TLS_method()) : nullptr;
    bool ok = ctx && SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION) &&
              SSL_CTX_use_certificate(ctx, cert) && SSL_CTX_use_PrivateKey(ctx, key) &&
              SSL_CTX_check_private_key(ctx);
    if (ok) {
        // On the accepting side, the second flag is what refuses a client that shows no
        // certificate.
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, any_certificate);
        // Every link proves its certificate afresh.
        SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
        SSL_CTX_set_num_tickets(ctx, 0);
        // PeerLink's flush needs both: partial writes let it erase what went out, and the moving
        // buffer allows a retry after out_ has grown and been moved in memory.
        SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        fp_ = fingerprint_of(cert);
        // The old context goes only once the new one works, so a failed load leaves ctx_ and fp_
        // as they were.
        SSL_CTX_free(ctx_);
        ctx_ = ctx;
    } else {
        err = path + " holds no usable key pair: " + TlsIdentity::last_error();
        SSL_CTX_free(ctx);
    }
    // The context holds references of its own, so these are released on success and failure alike.
    X509_free(cert);
    EVP_PKEY_free(key);
    return ok;
}

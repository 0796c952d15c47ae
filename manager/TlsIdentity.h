#ifndef MANAGER_TLSIDENTITY_H
#define MANAGER_TLSIDENTITY_H

#include <string>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct x509_st X509;

// A manager's own key pair and self-signed certificate, kept in one file
// only its user may read, made on the first start; and the TLS context
// every link to another manager is made with. Both sides of a link show
// a certificate; which one is believed is the known peers' business.
class TlsIdentity {
public:
    TlsIdentity() = default;
    ~TlsIdentity();
    TlsIdentity(const TlsIdentity&) = delete;
    TlsIdentity& operator=(const TlsIdentity&) = delete;

    // Loads path, or makes a new key pair there (and the directory, 0700)
    // when it does not exist, naming the certificate after cn. False with
    // err set when the file is unreadable, unsafe or cannot be made.
    bool load(const std::string& path, const std::string& cn, std::string& err);

    SSL_CTX* ctx() const { return ctx_; }
    const std::string& fingerprint() const { return fp_; }
    const std::string& path() const { return path_; }

    // "SHA256:" and the hex digest of the certificate's DER form.
    static std::string fingerprint_of(X509* cert);
    // What the TLS library last failed with (else errno's text); clears it.
    static std::string last_error();
    // The directory the manager keeps its files in: .config/lumeno in the
    // user's home.
    static std::string config_dir();

private:
    bool make(const std::string& cn, std::string& err);

    SSL_CTX* ctx_ = nullptr;
    std::string fp_;
    std::string path_;
};

#endif

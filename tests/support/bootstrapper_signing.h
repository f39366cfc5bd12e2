// The stand-in WebView2 bootstrappers signed at build time (tests/win/sign_bootstrapper_standins.sh)
// and the test root they chain to, for the tests that fetch a bootstrapper. A test program that
// includes this defines QUILLON_SIGNED_STANDINS_DIR, the folder the signing step wrote.
#pragma once
#include <windows.h>
// After windows.h, which it needs.
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/win/file_system_win.h"
#include "harness.h"
#include "test_files.h"

namespace bootstrapper_signing {

inline std::string signed_standin(std::string_view name) {
    return e2e::windows_path(std::string(QUILLON_SIGNED_STANDINS_DIR "/") + std::string(name));
}

inline std::string test_root() {
    const auto bytes = quillon::read_whole_file(signed_standin("test-root.der"));
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Puts the test root into the machine's root store of this throwaway prefix, where the signature
// check looks for the end of a chain. Wine reads that store once, at the first chain it builds, so
// this comes before anything is verified.
inline void trust_test_root() {
    const std::string root = test_root();
    ASSERT_FALSE(root.empty());
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    ASSERT_NE(store, nullptr);
    EXPECT_TRUE(CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(root.data()),
                                                 static_cast<DWORD>(root.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                                 nullptr));
    CertCloseStore(store, 0);
}

// Whether a verified chain ends in the test root: the stand-in for "ends in Microsoft's own root",
// which no test certificate can pass for real.
inline bool chain_ends_in_test_root(PCCERT_CHAIN_CONTEXT chain) {
    if (!chain || chain->cChain == 0 || chain->rgpChain[0]->cElement == 0) return false;
    const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
    const CERT_CONTEXT* root = simple->rgpElement[simple->cElement - 1]->pCertContext;
    return std::string_view(reinterpret_cast<const char*>(root->pbCertEncoded), root->cbCertEncoded) == test_root();
}

}  // namespace bootstrapper_signing

#pragma once

#include <string>

#include "tests/support/TempDir.h"

namespace qov::test {

// A certificate authority and a server certificate it signed for 127.0.0.1 and localhost,
// made afresh (P-256 keys, one day valid) as PEM files in a temporary folder.
class TestCertificates {
public:
    TestCertificates();

    const std::string& caFile() const { return caFile_; }
    const std::string& certFile() const { return certFile_; }
    const std::string& keyFile() const { return keyFile_; }

private:
    TempDir dir_{"qov-certs"};
    std::string caFile_;
    std::string certFile_;
    std::string keyFile_;
};

}  // namespace qov::test

#pragma once

#include <string>

namespace kelvo::testing {

// PEM files made once per test process in a private temporary directory
// (removed at exit): a test CA, and server certificates with their keys.
struct TestCertificates {
  std::string dir;
  std::string caFile;  // the test CA's certificate: trust this one
  // Signed by the test CA for "localhost", 127.0.0.1 and ::1.
  std::string serverCert;
  std::string serverKey;
  // Signed by the test CA for "other.invalid" only.
  std::string wrongHostCert;
  std::string wrongHostKey;
  // For "localhost", 127.0.0.1 and ::1, signed by a CA nobody trusts.
  std::string untrustedCert;
  std::string untrustedKey;
};

// Generates the files on first use; aborts the test process when that fails.
const TestCertificates& testCertificates();

}  // namespace kelvo::testing

#pragma once
// What the program reported while a test ran: the error reports trap() sends
// to the error dialog, collected in-process instead.

#include <QString>
#include <cstdint>
#include <vector>

namespace testsupport {

struct Report {
  int32_t number;
  int32_t location;
  QString description;
};

// Collects every error report into `into` while it lives; a test fixture
// declares it after the vector.
class CollectReports {
 public:
  explicit CollectReports(std::vector<Report>& into);
  ~CollectReports();
  CollectReports(const CollectReports&) = delete;
  CollectReports& operator=(const CollectReports&) = delete;
};

}  // namespace testsupport

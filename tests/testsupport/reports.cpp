/*
 * Sends the program's error reports into a vector held by reference, which must outlive the
 * collector; destruction sets a null reporter.
 */
#include "testsupport/reports.h"

#include "platform/core/errors.h"

namespace testsupport {

CollectReports::CollectReports(std::vector<Report>& into) {
  platform::setErrorReporter([&into](int32_t number, int32_t location, const QString& description) {
    into.push_back({number, location, description});
  });
}

CollectReports::~CollectReports() { platform::setErrorReporter(nullptr); }

}  // namespace testsupport

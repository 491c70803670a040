// A report that takes every event and writes nothing; a test overrides the
// events it watches.
#pragma once

#include <string>

#include "app/report/report.h"

namespace testing_support {

class NullReport : public Report {
 public:
  bool ShowsAttemptStart() const override { return true; }
  void AttemptStarted(const std::string& /*path*/) override {}
  void Attempted(const AttemptEvent& /*event*/) override {}
  void Kept(const KeptEvent& /*event*/) override {}
  void ListingFailed(const ListingFailureEvent& /*event*/) override {}
  void Gone(const GoneEvent& /*event*/) override {}
  void Summary(const SummaryEvent& /*event*/) override {}
};

}  // namespace testing_support

// The one QApplication of the test program. It lives from before the first
// test to after the last, and goes before Qt's own globals are torn down at
// exit (destroying it later crashes).

#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>
#include <memory>

namespace updater::testing {
namespace {

class QtApplication : public ::testing::Environment {
 public:
  void SetUp() override {
    // Settings the window keeps go to a test folder, not the user's own.
    QStandardPaths::setTestModeEnabled(true);
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[8] = "test_qt";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] ::testing::Environment* const kQtApplication =
    ::testing::AddGlobalTestEnvironment(new QtApplication);

}  // namespace
}  // namespace updater::testing

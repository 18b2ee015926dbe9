#pragma once
// A test's destination dest/ and, beside it, a private directory as a receive makes it in the
// test's temporary directory, so that dest/ holds what is put in place and nothing else.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "drivers/arrivals/directory_fd.h"
#include "drivers/arrivals/receiving_dir.h"
#include "platform/testing/temp_dir_fixture.h"

namespace line {

class ReceivingFixture : public platform::TempDirTest {
 protected:
  explicit ReceivingFixture(const char* prefix) : TempDirTest(prefix) {}

  void SetUp() override {
    TempDirTest::SetUp();
    dest_ = directory_ + "/dest";
    ASSERT_EQ(mkdir(dest_.c_str(), 0700), 0);
    parent_.Reset(open(directory_.c_str(), kBaseOpen));
    into_.Reset(open(dest_.c_str(), kBaseOpen));
    receiving_ = ReceivingDir::Make(parent_.get(), getpid());
    ASSERT_NE(receiving_, nullptr);
    dir_ = directory_ + "/" + receiving_->Name();
  }

  std::string dest_;
  std::string dir_;  // the private directory's path, for the test to plant files in
  Fd parent_{-1};
  Fd into_{-1};      // dest/, as the receive holds it
  std::unique_ptr<ReceivingDir> receiving_;
};

}  // namespace line

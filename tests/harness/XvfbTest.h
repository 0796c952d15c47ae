#ifndef TESTS_HARNESS_XVFBTEST_H
#define TESTS_HARNESS_XVFBTEST_H

#include <gtest/gtest.h>

#include "tests/harness/Xvfb.h"

namespace harness {

// Base fixture: one private server per test suite. A suite that needs
// another screen or visual hides SetUpTestSuite and calls start().
class XvfbTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { start(XvfbOptions()); }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }
    static void start(const XvfbOptions& opts)
    {
        delete server_;
        server_ = new Xvfb(opts);
    }
    void SetUp() override
    {
        ASSERT_NE(server_, nullptr);
        ASSERT_TRUE(server_->ok()) << server_->error();
    }
    static Xvfb& server() { return *server_; }

private:
    inline static Xvfb* server_ = nullptr;
};

}  // namespace harness

#endif

#pragma once

// A PostgreSQL server for a test suite, started once for all its tests, and
// a fresh database for each test that wants one.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "tests/support/postgres_server.h"

namespace korvalith::test {

class ServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        try {
            server_ = std::make_unique<PostgresServer>();
        } catch (const std::exception& e) {
            startError_ = e.what();
        }
    }
    static void TearDownTestSuite() { server_.reset(); }
    void SetUp() override {
        // No server is a failure, never a skip: `make setup` installs one.
        ASSERT_TRUE(server_ != nullptr) << startError_;
        if (!server_->Running()) server_->Start();
    }

    static PostgresServer& Server() { return *server_; }
    // A database of the test's own, empty; its name.
    static std::string FreshDatabase() {
        const std::string name = "test_" + std::to_string(++databases_);
        server_->Run("CREATE DATABASE " + name);
        return name;
    }

private:
    static inline std::unique_ptr<PostgresServer> server_;
    static inline std::string startError_;
    static inline int databases_ = 0;
};

}  // namespace korvalith::test

// Fixture for tests that run one real server with a gamemode written by the test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "server_process.h"
#include "test_scripts.h"

class ScriptServerTest : public ::testing::Test {
protected:
    // Writes gamemodes/main.nut (the `show` helper, then `gamemode`) and starts the server.
    void Start(const std::string& gamemode) {
        directory_.WriteConfig("main.nut");
        directory_.Write("gamemodes/main.nut", std::string(kShowFunction) + gamemode);
        server_ = std::make_unique<ServerProcess>(directory_);
        ASSERT_TRUE(server_->WaitStarted()) << server_->Output() << Joined(server_->Log());
    }
    void TearDown() override {
        if (server_) {
            EXPECT_EQ(server_->Stop(), 0) << server_->Output();
        }
    }
    // Runs one console line and returns what it logged.
    std::vector<std::string> Lines(const std::string& line) {
        server_->Mark();
        EXPECT_TRUE(server_->Run({line}));
        auto log = server_->LogSinceMark();
        if (!log.empty()) log.pop_back();  // the marker
        return log;
    }
    std::string Missing(const std::vector<std::string>& expected) const {
        return MissingInOrder(server_->Log(), expected);
    }

    ServerDirectory directory_;
    std::unique_ptr<ServerProcess> server_;
};

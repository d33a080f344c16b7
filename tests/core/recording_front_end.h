// A console front end that remembers what it was given.
#pragma once

#include <string>
#include <vector>

#include "console/console_frontend.h"

// Test front end: each Output call appends its text to a vector owned by the caller, and the last
// SetTitle value is kept for Title(); Poll does nothing.
class RecordingFrontEnd : public ConsoleFrontEnd {
public:
    explicit RecordingFrontEnd(std::vector<std::string>& shown) : shown_(shown) {}
    void SetTitle(std::string_view title) override { title_ = title; }
    void Output(std::string_view text) override { shown_.emplace_back(text); }
    void Poll() override {}
    const std::string& Title() const { return title_; }

private:
    // Reference to the caller's vector, which must outlive this front end.
    std::vector<std::string>& shown_;
    std::string title_;
};

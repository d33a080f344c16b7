// The texts of the master server post, the sv_master setting and the schedule.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "master/master_address.h"
#include "master/registration_schedule.h"
#include "master/server_listing.h"

namespace {

// The cases pin the exact escape: every byte except ASCII letters and digits becomes '%' plus two
// uppercase hex digits of its value. For example, '-' gives %2D, a space gives %20 and the byte
// 0xE9 gives %E9. A '%' is escaped like any other byte, so "%s%n" comes out as "%25s%25n".
TEST(UrlEncodeFormValue, KeepsOnlyAsciiLettersAndDigits)
{
    struct Case {
        std::string text;
        std::string encoded;
    };
    const Case cases[] = {
        {"", ""},
        {"Zublark09az", "Zublark09az"},
        {"My Server", "My%20Server"},
        {"100%", "100%25"},
        {"%s%n", "%25s%25n"},  // never a format
        {"a-b_c.d~e", "a%2Db%5Fc%2Ed%7Ee"},
        {"!\"#&'()*+,/:;<=>?@[\\]^`{|}", "%21%22%23%26%27%28%29%2A%2B%2C%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E%60%7B%7C%7D"},
        {"tab\there", "tab%09here"},      // control bytes keep two digits
        {"caf\xE9", "caf%E9"},            // bytes above 127 keep their value
        {"\x7F\x80\xFF", "%7F%80%FF"},
    };
    // The streamed text names the failing case in the gtest message.
    for (const Case& c : cases)
        EXPECT_EQ(UrlEncodeFormValue(c.text), c.encoded) << "text: " << c.text;
}

TEST(BuildRegistrationBody, FillsEveryFieldInOrder)
{
    ServerListing listing;
    listing.port = 7777;
    listing.name = "Big & Friendly";
    listing.gamemodeName = "Untitled script";
    listing.maxPlayers = 32;
    listing.passwordRequired = false;
    // Every field is escaped separately, so the '&' inside the name becomes %26 and does not split
    // the form.
    EXPECT_EQ(BuildRegistrationBody(listing),
              "port=7777&name=Big%20%26%20Friendly&mode=Untitled%20script&loc=World&maxpl=32&password=0&t=add");

    // An empty text keeps its key with an empty value, and a negative maxPlayers is written with
    // its sign. The password flag becomes 1. loc and t keep World and add in both calls.
    listing.port = 65535;
    listing.name.clear();
    listing.gamemodeName.clear();
    listing.maxPlayers = -1;
    listing.passwordRequired = true;
    EXPECT_EQ(BuildRegistrationBody(listing), "port=65535&name=&mode=&loc=World&maxpl=-1&password=1&t=add");
}

// Without a colon the port defaults to 80. After a colon the port must be plain digits in
// 1..65535; a sign, trailing text, a second colon or a space rejects the whole text.
TEST(ParseMasterAddress, HostWithOptionalPort)
{
    struct Case {
        std::string text;
        std::optional<MasterAddress> address;
    };
    const Case cases[] = {
        {"list.example.org", MasterAddress{"list.example.org", 80}},
        {"127.0.0.1:8080", MasterAddress{"127.0.0.1", 8080}},
        {"host:1", MasterAddress{"host", 1}},
        {"host:65535", MasterAddress{"host", 65535}},
        {"", std::nullopt},
        {":80", std::nullopt},
        {"host:", std::nullopt},
        {"host:0", std::nullopt},
        {"host:65536", std::nullopt},
        {"host:80x", std::nullopt},
        {"host:-80", std::nullopt},
        {"host:+80", std::nullopt},
        {"host:8:0", std::nullopt},
        {"two words", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseMasterAddress(c.text), c.address) << "text: " << c.text;
}

TEST(IsReRegistrationDue, AfterAFullIntervalOnly)
{
    struct Case {
        std::int64_t now;
        std::uint32_t last;
        bool due;
    };
    // Due means now - last >= 3600. For example, 1'003'599 - 1'000'000 = 3599 is not due, while
    // 1'003'600 - 1'000'000 = 3600 is due. A now earlier than last is never due.
    const Case cases[] = {
        {1'000'000, 1'000'000, false},
        {1'003'599, 1'000'000, false},
        {1'003'600, 1'000'000, true},
        {1'010'000, 1'000'000, true},
        {999'000, 1'000'000, false},            // clock set back
        {1'700'000'000, 0, true},               // never registered
        {0x1'0000'000A, 0xFFFF'FFF0u, false},   // read unsigned, compared in 64 bits
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsReRegistrationDue(c.now, c.last, 3600), c.due) << c.now << " - " << c.last;
}

// Only a positive whole number that fits replaces the 3600 default. Zero, an empty value, a
// negative value, trailing text and an overflowing number all fall back to it.
TEST(ReRegistrationInterval, AnHourUnlessTheTestSeamSaysOtherwise)
{
    struct Case {
        const char* value;  // null: unset
        std::uint32_t interval;
    };
    const Case cases[] = {
        {nullptr, 3600}, {"5", 5}, {"0", 3600}, {"", 3600}, {"-5", 3600}, {"5s", 3600}, {"99999999999", 3600},
    };
    for (const Case& c : cases) {
        // The overwrite flag 1 replaces the value left by the previous case.
        if (c.value)
            ::setenv(kReRegistrationIntervalVariable, c.value, 1);
        else
            ::unsetenv(kReRegistrationIntervalVariable);
        EXPECT_EQ(ReRegistrationInterval(), c.interval) << (c.value ? c.value : "(unset)");
    }
    ::unsetenv(kReRegistrationIntervalVariable);
}

}  // namespace

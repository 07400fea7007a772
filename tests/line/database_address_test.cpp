// The database address: whatever libpq takes, except a password; and a
// refusal never repeats the password the address held.

#include "line/database/database_address.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "line/database/limits.h"

namespace {

using korvalith::line::CheckDatabaseAddress;
using korvalith::line::kMaxDatabaseAddressBytes;
using korvalith::line::kMaxDatabaseReasonBytes;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(DatabaseAddress, TakesEveryFormLibpqTakesWithoutAPassword) {
    const std::vector<std::string> addresses = {
        "postgresql://db.line/records",
        "postgres://station@10.0.0.5:5433/records?sslmode=verify-full",
        "postgresql:///records?host=/run/postgresql",
        "postgresql://db1:5432,db2:5432/records?target_session_attrs=read-write",
        "host=db.line port=5432 dbname=records user=station sslmode=require",
        "host=db.line dbname='line records' passfile=/etc/korvalith/pgpass",
        "service=line",
    };
    for (const auto& address : addresses) {
        std::string why = "not cleared";
        EXPECT_TRUE(CheckDatabaseAddress(address, why)) << address << ": " << why;
        EXPECT_EQ(why, "") << address;
    }
}

struct Secret {
    std::string address;
    std::string password;  // as written, and as libpq reads it when that differs
    std::string decoded;
};

TEST(DatabaseAddress, RefusesAPasswordNamingWhereItBelongsWithoutRepeatingIt) {
    const std::vector<Secret> cases = {
        {"postgresql://station:s3cr3t-Pw@db/records", "s3cr3t-Pw", ""},
        {"postgres://station@db/records?password=hunter2x&sslmode=require", "hunter2x", ""},
        {"postgresql://station:%68idden9@db/records", "%68idden9", "hidden9"},
        {"host=db password='quoted secret' dbname=records", "quoted secret", ""},
        {"host=db password=pl41nWord sslmode=require", "pl41nWord", ""},
        {"sslpassword=keyPhrase7 host=db sslkey=/etc/station.key", "keyPhrase7", ""},
        {"service=line password=overr1de", "overr1de", ""},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(CheckDatabaseAddress(c.address, why)) << c.address;
        EXPECT_THAT(why, HasSubstr("~/.pgpass")) << c.address;
        EXPECT_THAT(why, HasSubstr("PGPASSFILE")) << c.address;
        EXPECT_THAT(why, HasSubstr("service file")) << c.address;
        EXPECT_THAT(why, Not(HasSubstr(c.password))) << c.address;
        if (!c.decoded.empty()) {
            EXPECT_THAT(why, Not(HasSubstr(c.decoded))) << c.address;
        }
    }
}

// Where libpq can't read the address it quotes what it stumbled on, which may
// be the whole address, password and all.
TEST(DatabaseAddress, RefusesWhatLibpqCannotReadWithoutQuotingThePassword) {
    const std::vector<std::string> addresses = {
        "postgresql://station:t0psecret@[::1/records",
        "postgresql://station:t0psecret@db/records?t0psecret",
        "postgresql://station:t0psecret@db/records?a=1=t0psecret",
        "postgresql://station@db/records?password=t0psecret%zz",
        "postgresql://station:t0psecret@db/records?x\"y=1",
        "postgresql://station:t0psecret@db/records?x%22y=1",
        "host=db password=t0psecret nonsense",
        "host=db password='t0psecret",
        "host=db t0psecret=1",
        "records t0psecret",
    };
    for (const auto& address : addresses) {
        std::string why;
        EXPECT_FALSE(CheckDatabaseAddress(address, why)) << address;
        EXPECT_THAT(why, HasSubstr("libpq does not take the database address")) << address;
        EXPECT_THAT(why, HasSubstr("postgresql://HOST/DATABASE")) << address;
        EXPECT_THAT(why, Not(HasSubstr("t0psecret"))) << address;
        EXPECT_LE(why.size(), kMaxDatabaseReasonBytes) << address;
    }
}

TEST(DatabaseAddress, RefusesNoAddressAnOverlongOneAndANulByte) {
    struct Case {
        std::string address;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"", "no database address"},
        {"host=db dbname=" + std::string(kMaxDatabaseAddressBytes, 'r'), "longer than"},
        {std::string("host=db\0 password=x", 19), "NUL byte"},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(CheckDatabaseAddress(c.address, why)) << c.reason;
        EXPECT_THAT(why, HasSubstr(c.reason));
    }
}

}  // namespace

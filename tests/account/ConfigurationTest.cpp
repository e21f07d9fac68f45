#include <QFile>
#include <gtest/gtest.h>

#include "shared/account/TovrickConfiguration.h"

TEST(Configuration, AcceptsOnlyHttpsWithAHostAndNoCredentials)
{
    struct Case {
        const char* text;
        const char* base; // nullptr: refused
    };
    const Case cases[] = {
        {"https://api.example.com/api/", "https://api.example.com/api/"},
        {"https://api.example.com/api", "https://api.example.com/api/"},
        {"https://api.example.com", "https://api.example.com/"},
        {"  https://api.example.com:8443/v/  ", "https://api.example.com:8443/v/"},
        {"http://api.example.com/api/", nullptr},
        {"https:///api/", nullptr},
        {"https://user@api.example.com/", nullptr},
        {"https://user:secret@api.example.com/", nullptr},
        {"https://api.example.com/api/?key=1", nullptr},
        {"https://api.example.com/api/#x", nullptr},
        {"ftp://api.example.com/", nullptr},
        {"api.example.com", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const auto base = TovrickConfiguration::acceptedBaseURL(QString::fromUtf8(c.text));
        if (c.base) {
            ASSERT_TRUE(base.has_value()) << c.text;
            EXPECT_EQ(base->toString(), QString::fromUtf8(c.base)) << c.text;
        } else {
            EXPECT_FALSE(base.has_value()) << c.text;
        }
    }
}

TEST(Configuration, EnvironmentOverridesTheShippedAddressAndABadOneMeansNotConfigured)
{
    qputenv("TOVRICK_API_URL", "https://dev.example.com/api/");
    ASSERT_TRUE(TovrickConfiguration::apiBaseURL().has_value());
    EXPECT_EQ(TovrickConfiguration::apiBaseURL()->toString(), QStringLiteral("https://dev.example.com/api/"));

    qputenv("TOVRICK_API_URL", "http://dev.example.com/api/");
    EXPECT_FALSE(TovrickConfiguration::apiBaseURL().has_value());

    // The shipped configuration names no address yet.
    qunsetenv("TOVRICK_API_URL");
    EXPECT_FALSE(TovrickConfiguration::apiBaseURL().has_value());
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/tovrick/TovrickConfig.json")));
}

#pragma once
// Signs the user "jean" in to an organisation fixture as the sign-in would
// leave the profile: the server address set and App/DeviceToken holding the
// token the organisation gave. Returns the token; the fixture's log is
// cleared. Needs the test CA trusted (TestPki::ScopedTrust).

#include "OrgFixture.h"
#include "uAppDatabase.h"
#include "uAppInfo.h"
#include "uOrgProtocol.h"

#include <gtest/gtest.h>

inline QString SignInToOrganisation(OrgFixture &AOrg)
{
    OrgFixture::TUser user;
    user.Login = QStringLiteral("jean");
    user.Password = QStringLiteral("pw");
    AOrg.AddUser(user);
    EXPECT_TRUE(SetAuthServerUrl(AOrg.ServerUrl()));
    const THttpResponse r =
        PostOrgRequest(GAuthServerUrl(), QStringLiteral("identification"),
                       TJson{{"login", "jean"}, {"password", "pw"}, {"appVersion", GAppVersion().toStdString()}});
    EXPECT_EQ(r.StatusCode, 200);
    const QString token = AOrg.User(QStringLiteral("jean")).DeviceToken;
    WriteSetting(QStringLiteral("App"), QStringLiteral("DeviceToken"), token);
    AOrg.ClearLog();
    return token;
}

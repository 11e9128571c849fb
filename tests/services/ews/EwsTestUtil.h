#pragma once
// Small helpers shared by the EWS client tests.

#include "EwsClient.h"

#include <QString>
#include <gtest/gtest.h>
#include <ostream>

inline std::ostream &operator<<(std::ostream &os, const QString &s)
{
    return os << s.toStdString();
}

// The class and message of what f raised; empty class when it returned.
struct TFailure
{
    QString ClassName;
    QString Message;
    bool IsEwsNetwork = false;
};

template <class F>
TFailure FailureOf(F &&f)
{
    try {
        f();
    } catch (const EwsClient::ENetworkError &e) {
        return {e.ClassName(), e.Message(), true};
    } catch (const Exception &e) {
        return {e.ClassName(), e.Message(), false};
    }
    return {};
}

inline const QString kBox = QStringLiteral("alice@contoso.test");

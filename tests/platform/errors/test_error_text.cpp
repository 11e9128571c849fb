// An error's text inside another's parentheses keeps its words and loses
// only the final period that would double the punctuation.
#include "uException.h"

#include <gtest/gtest.h>

TEST(ErrorText, InsideParentheses)
{
    struct TCase
    {
        const char *Inner;
        const char *Expected;
    };
    const TCase cases[] = {
        {"Connexion fermée par le serveur (réponse incomplète).", "Connexion fermée par le serveur (réponse incomplète)"},
        {"Lecture réseau échouée (délai dépassé)", "Lecture réseau échouée (délai dépassé)"},
        {"Délai dépassé. \r\n", "Délai dépassé"},
        {"Reconnexion...", "Reconnexion..."},
        {"Refusé !", "Refusé !"},
        {".", ""},
        {"", ""},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(InnerErrorText(QString::fromUtf8(c.Inner)).toStdString(), c.Expected) << c.Inner;
}

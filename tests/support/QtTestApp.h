#pragma once
// Gives a GoogleTest binary a QApplication (offscreen in CTest): put
// TOLV_QT_TEST_APPLICATION(); once in one source file of the binary.

#include <QApplication>
#include <gtest/gtest.h>

namespace testenv {

class QtApplicationEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (!QApplication::instance()) {
            static int argc = 1;
            static char name[] = "tolv-test";
            static char *argv[] = {name, nullptr};
            FApp = new QApplication(argc, argv);
        }
    }
    void TearDown() override
    {
        delete FApp;
        FApp = nullptr;
    }

private:
    QApplication *FApp = nullptr;
};

} // namespace testenv

#define TOLV_QT_TEST_APPLICATION()                                                                  \
    [[maybe_unused]] static ::testing::Environment *const tolvQtEnvironment =                       \
        ::testing::AddGlobalTestEnvironment(new ::testenv::QtApplicationEnvironment)

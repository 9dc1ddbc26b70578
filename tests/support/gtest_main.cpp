#include <QCoreApplication>
#include <gtest/gtest.h>

// Logic tests run with a core application so that Qt's paths, locale and
// thread hand-offs behave as they do in the program.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

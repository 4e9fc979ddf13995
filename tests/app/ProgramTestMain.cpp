/*
 * Runs the linked tests between the private X server's set-up and tear-down.
 */
#include "PrivateXServer.h"

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new PrivateXServerEnvironment());
    return RUN_ALL_TESTS();
}

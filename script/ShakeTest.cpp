/*
 * Publishes the component while it exists, so that the static Reset can find it.
 */
#include "script/ShakeTest.h"

namespace qov {

void ShakeTest::OnCreate() {
    Publish();
}

void ShakeTest::OnDestroy() {
    Withdraw();
}

void ShakeTest::Reset() {
    if (ShakeTest* t = Instance()) {
        t->_lastX = 0.0f;
        t->_lastY = 0.0f;
        t->_lastTime = 0.0f;
    }
}

}  // namespace qov

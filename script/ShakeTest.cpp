#include "script/ShakeTest.h"

namespace qov {

engine::Handle<ShakeTest> ShakeTest::instance_;

ShakeTest* ShakeTest::Instance() {
    return instance_.Get();
}

void ShakeTest::OnCreate() {
    instance_ = engine::Handle<ShakeTest>(this);
}

void ShakeTest::OnDestroy() {
    if (instance_.Get() == this) {
        instance_ = {};
    }
}

void ShakeTest::Reset() {
    if (ShakeTest* t = Instance()) {
        t->_lastX = 0.0f;
        t->_lastY = 0.0f;
        t->_lastTime = 0.0f;
    }
}

}  // namespace qov

/*
 * Adds objects to a UI hierarchy, searches it, and applies depth, pixel snapping and panel
 * refreshes across whole subtrees. The subtree operations share one recursive walk that visits an
 * object before its children and does not skip inactive ones; the name search recurses on its own
 * so it can stop at the first match. No state is kept between calls.
 */
#include "engine/ui/UITools.h"

#include <algorithm>
#include <climits>
#include <functional>

#include "engine/app/Logger.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/object/SceneObject.h"
#include "engine/object/Transform.h"
#include "engine/ui/UIPanel.h"
#include "engine/ui/UIWidget.h"

namespace engine {

namespace {
// The child list is read after `fn` ran on the parent, so children added to `so` by that call are
// visited too, while those added during the loop are not. The copy holds plain pointers: a
// callback must not free an object still waiting for its visit.
void Visit(SceneObject* so, const std::function<void(SceneObject*)>& fn) {
    fn(so);
    // A copy: the callback may add children.
    const std::vector<SceneObject*> children(so->children().begin(), so->children().end());
    for (SceneObject* c : children) {
        Visit(c, fn);
    }
}

void Place(SceneObject* child, SceneObject* parent) {
    if (parent) {
        child->layer = parent->layer;
    }
    // The local transform is reset once the child has its parent, which puts it at the parent's
    // origin.
    Transform* t = child->transform();
    t->SetLocalPosition({});
    t->SetLocalRotation(Quaternion::identity());
    t->SetLocalScale(Vector3::one());
}
}  // namespace

SceneObject* UITools::AddChild(SceneObject* parent) {
    SceneObject* child = SceneObject::Create("SceneObject", parent);
    if (child) {
        Place(child, parent);
    }
    return child;
}

SceneObject* UITools::AddChild(SceneObject* parent, const ObjectTemplate* tmpl) {
    if (!tmpl || !tmpl->root()) {
        Logger::LogError("UITools.AddChild: no template to add");
        return nullptr;
    }
    SceneObject* child = tmpl->Instantiate(parent);
    if (child) {
        Place(child, parent);
    }
    return child;
}

SceneObject* UITools::FindInChildren(SceneObject* root, std::string_view name) {
    if (!root) {
        return nullptr;
    }
    for (SceneObject* c : root->children()) {
        if (c->name() == name) {
            return c;
        }
        // A match deep under the first child wins over a direct child that comes later.
        if (SceneObject* found = FindInChildren(c, name)) {
            return found;
        }
    }
    return nullptr;
}

int UITools::CalculateNextDepth(SceneObject* root) {
    if (!root) {
        return 0;
    }
    // INT_MIN means no widget was seen, so negative depths still count: a highest depth of -5
    // gives -4.
    int depth = INT_MIN;
    Visit(root, [&](SceneObject* so) {
        for (UIWidget* w : so->GetComponents<UIWidget>()) {
            depth = std::max(depth, w->depth());
        }
    });
    return depth == INT_MIN ? 0 : depth + 1;
}

void UITools::AdjustDepth(SceneObject* root, int delta) {
    if (!root || delta == 0) {
        return;
    }
    Visit(root, [&](SceneObject* so) {
        for (UIWidget* w : so->GetComponents<UIWidget>()) {
            w->SetDepth(w->depth() + delta);
        }
        for (UIPanel* p : so->GetComponents<UIPanel>()) {
            p->SetDepth(p->depth() + delta);
        }
    });
}

void UITools::MakePixelPerfect(SceneObject* root) {
    if (!root) {
        return;
    }
    Visit(root, [](SceneObject* so) {
        for (UIWidget* w : so->GetComponents<UIWidget>()) {
            w->MakePixelPerfect();
        }
    });
}

SceneObject* UITools::GetRoot(SceneObject* so) {
    while (so && so->parent()) {
        so = so->parent();
    }
    return so;
}

void UITools::ImmediatelyCreateDrawCalls(SceneObject* root) {
    if (!root) {
        return;
    }
    std::vector<UIPanel*> panels;
    Visit(root, [&](SceneObject* so) {
        for (UIWidget* w : so->GetComponents<UIWidget>()) {
            w->CreatePanel();
        }
        for (UIPanel* p : so->GetComponents<UIPanel>()) {
            panels.push_back(p);
        }
    });
    // Widgets have joined by now, possibly making a panel on an object already visited. The panel
    // found from `root` covers that case, and the search keeps it from refreshing twice.
    if (UIPanel* above = UIPanel::Find(root->transform(), false);
        above && std::find(panels.begin(), panels.end(), above) == panels.end()) {
        panels.push_back(above);
    }
    for (UIPanel* p : panels) {
        p->Refresh();
    }
}

}  // namespace engine

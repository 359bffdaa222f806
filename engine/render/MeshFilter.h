#pragma once

#include "engine/assets/Mesh.h"
#include "engine/object/Component.h"
#include "engine/object/Fields.h"

namespace engine {

// The mesh a mesh renderer on the same object draws.
class MeshFilter : public Component {
    ENGINE_CREATABLE_TYPE(MeshFilter, Component, "Engine.MeshFilter")

public:
    Mesh* sharedMesh() const { return mesh_.Get(); }
    void SetSharedMesh(Mesh* m) { mesh_ = Handle<Mesh>(m); }

    static void DeclareFields(Fields<MeshFilter>& f) { f.Field("sharedMesh", &MeshFilter::mesh_); }

private:
    Handle<Mesh> mesh_;
};

}  // namespace engine

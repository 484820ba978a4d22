/*
 * Keeps the ownership tree of components: each joins its owner's list when constructed, and an
 * owner frees whatever it still owns when destroyed.
 */
#include "platform/Classes.h"

#include <algorithm>

void Free(TObject* object) {
    if (object == nullptr) {
        return;
    }
    object->BeforeDestruction();
    delete object;
}

TComponent::TComponent(TComponent* owner) : owner_(owner) {
    if (owner_ != nullptr) {
        owner_->components_.push_back(this);
    }
}

TComponent::~TComponent() {
    DestroyComponents();
    if (owner_ != nullptr) {
        // A component freed by itself leaves the list here, so its owner does not free it again.
        auto& siblings = owner_->components_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

void TComponent::DestroyComponents() {
    // Each goes through Free so that its own destruction events run.
    while (!components_.empty()) {
        TComponent* last = components_.back();
        components_.pop_back();
        last->owner_ = nullptr;
        Free(last);
    }
}

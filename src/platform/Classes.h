// Stands in for the class library's object and component base: two-phase construction and
// destruction, ownership of components by their owner, and event references.
#pragma once

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

class TObject {
public:
    virtual ~TObject() = default;
    // Run after the most derived constructor has finished and before the destructors, so that
    // creation and destruction events can reach handlers of the derived class.
    virtual void AfterConstruction() {}
    virtual void BeforeDestruction() {}
};

// Frees an object the way the class library does: destruction events first, then delete.
// Freeing a null reference does nothing.
void Free(TObject* object);

template <class T> void FreeAndNil(T*& object) {
    T* doomed = object;
    object = nullptr;
    if constexpr (std::is_base_of_v<TObject, T>) {
        Free(doomed);
    } else {
        delete doomed;
    }
}

// Creates an object whose creation event must see the finished object.
template <class T, class... Args> T* Create(Args&&... args) {
    T* object = new T(std::forward<Args>(args)...);
    object->AfterConstruction();
    return object;
}

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }
    const std::vector<TComponent*>& Components() const { return components_; }
    // Frees the owned components, last created first.
    void DestroyComponents();

    std::string Name;

private:
    TComponent* owner_;
    std::vector<TComponent*> components_;
};

using TNotifyEvent = std::function<void(TObject* sender)>;

// Binds a handler method of an object to an event, as a stored layout does.
template <class T> TNotifyEvent Method(T* object, void (T::*handler)(TObject*)) {
    return [object, handler](TObject* sender) { (object->*handler)(sender); };
}

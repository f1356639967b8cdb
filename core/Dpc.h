// Deferred calls: once activated, run by the event loop twice on every pass until deactivated.
#pragma once

class DpcHandler {
public:
    virtual void Invoke() = 0;
    virtual ~DpcHandler() = default;
};

class DpcHandler1 : public DpcHandler {
public:
    explicit DpcHandler1(void (*function)()) : function_(function) {}
    void Invoke() override { function_(); }

private:
    void (*function_)();
};

template <class T>
class TDpcHandler : public DpcHandler {
public:
    using Member = void (T::*)();

    TDpcHandler(T* object, Member member) : object_(object), member_(member) {}
    void Invoke() override { (object_->*member_)(); }

private:
    T* object_;
    Member member_;
};

class Dpc {
public:
    Dpc() = default;
    Dpc(Dpc const&) = delete;
    Dpc& operator=(Dpc const&) = delete;
    ~Dpc();

    // Takes ownership; deletes the previous handler. Activation does not change.
    void Bind(DpcHandler* handler);
    void Bind(void (*function)()) { Bind(new DpcHandler1(function)); }
    // T comes from the object alone, so a member of a base class binds as well.
    template <class T>
    void Bind(T* object, typename TDpcHandler<T>::Member member) {
        Bind(new TDpcHandler<T>(object, member));
    }

    void Activate();
    void Deactivate();
    bool IsActive() const { return active_; }
    void Invoke() {
        if (handler_)
            handler_->Invoke();
    }

private:
    DpcHandler* handler_ = nullptr;
    bool active_ = false;
};

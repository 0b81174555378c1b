#pragma once
// A toolkit's handlers run one inside the other whenever one of them pumps messages (a dial,
// a look-up, an upload, a ping's wait). A close or the session's end that arrives meanwhile
// must not pull the state from under the running handler: it is held here and handed out once
// the outermost handler has returned. One per toolkit, on its one thread.

namespace tessarin {

class HandlerNesting {
public:
    enum class Deferred { Nothing, Close, SessionEnd };

    // Marks one handler as running for as long as it lives.
    class Running {
    public:
        explicit Running(HandlerNesting& nesting) : nesting_(nesting) { ++nesting_.depth_; }
        ~Running() { --nesting_.depth_; }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

    private:
        HandlerNesting& nesting_;
    };

    bool Inside() const { return depth_ > 0; }
    // Holds a close or a session end until the outermost handler has returned; a session end
    // outranks a close.
    void Defer(Deferred what) {
        if (what == Deferred::SessionEnd || deferred_ == Deferred::Nothing) deferred_ = what;
    }
    bool Pending() const { return deferred_ != Deferred::Nothing; }
    // Outside every handler: what is to be carried out now, handed out once. Inside one:
    // Nothing yet.
    Deferred Take() {
        if (Inside()) return Deferred::Nothing;
        const Deferred what = deferred_;
        deferred_ = Deferred::Nothing;
        return what;
    }

private:
    int depth_ = 0;
    Deferred deferred_ = Deferred::Nothing;
};

}  // namespace tessarin

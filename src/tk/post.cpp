#include "tk/internal.h"

namespace tk {

namespace {

struct Payload {
    std::function<void()> fn;
    std::shared_ptr<Shared> shared;
    Tk* tk;
};

// Tcl frees the event itself with ckfree, so the C++ payload hangs off it and is freed by the
// event's handler or by the filter that drops it.
struct PostEvent {
    Tcl_Event header;
    Payload* payload;
};

int run_post(Tcl_Event* event, int flags) {
    // Posted work is GUI work: it runs where window events run, not inside a file-only or
    // idle-only wait.
    if (!(flags & TCL_WINDOW_EVENTS)) return 0;
    Payload* payload = reinterpret_cast<PostEvent*>(event)->payload;
    bool alive;
    {
        std::lock_guard lock(payload->shared->mutex);
        alive = payload->shared->alive;
    }
    if (alive) payload->tk->run_guarded(payload->fn);
    delete payload;
    return 1;
}

int drop_if_of(Tcl_Event* event, ClientData data) {
    if (event->proc != run_post) return 0;
    Payload* payload = reinterpret_cast<PostEvent*>(event)->payload;
    if (payload->shared.get() != static_cast<Shared*>(data)) return 0;
    delete payload;
    return 1;
}

}  // namespace

void drop_posts_of(Shared* shared) {
    Tcl_DeleteEvents(drop_if_of, shared);
}

void Poster::post(std::function<void()> fn) const {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->alive) throw host::RuntimeError("the Tk interpreter is gone");
    auto* event = reinterpret_cast<PostEvent*>(ckalloc(sizeof(PostEvent)));
    event->header.proc = run_post;
    event->header.nextPtr = nullptr;
    event->payload = new Payload{std::move(fn), shared_, shared_->tk};
    // Queued and woken under our lock, so concurrent posts keep the order of their calls and
    // none slips in after the interpreter has gone.
    Tcl_ThreadQueueEvent(shared_->thread, &event->header, TCL_QUEUE_TAIL);
    Tcl_ThreadAlert(shared_->thread);
}

bool Poster::alive() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->alive;
}

}  // namespace tk

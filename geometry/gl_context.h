// The context that is current, whichever window system made it: objects
// named in one context mean nothing in another.
#pragma once

#include <EGL/egl.h>
#include <GL/glx.h>

inline const void *gl_current_context() {
    if (GLXContext glx = glXGetCurrentContext()) return glx;
    EGLContext egl = eglGetCurrentContext();
    return egl == EGL_NO_CONTEXT ? nullptr : egl;
}

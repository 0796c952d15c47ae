#ifndef UI_XD_XTWIDGET_C_H
#define UI_XD_XTWIDGET_C_H

#include <X11/Intrinsic.h>

// Owns one widget (and so its subtree) of a window object. The widget is
// the first field and null when there is none.
class xd_XtWidget_c {
public:
    xd_XtWidget_c() = default;
    virtual ~xd_XtWidget_c() = default;
    xd_XtWidget_c(const xd_XtWidget_c&) = delete;
    xd_XtWidget_c& operator=(const xd_XtWidget_c&) = delete;

    Widget _xd_rootwidget = nullptr;

    virtual void xd_show();
    virtual void xd_hide();
    virtual void xd_enable();
    virtual void xd_disable();
    // Destroys the widget once; safe to call again.
    virtual void xd_destroy();
    virtual void xd_raise();
    virtual void xd_busy(char busy);

    Widget widget() const { return _xd_rootwidget; }

    void SetValue(const char* name, long value);
    void SetValues(Arg* args, unsigned int n);
    // Name-value pairs up to a null name, set at once.
    void VaSetValues(const char* name, ...);
    void GetValue(const char* name, void* where);
    void GetValues(Arg* args, unsigned int n);
    void VaGetValues(const char* name, ...);
    void Map();
    void Unmap();
};

#endif

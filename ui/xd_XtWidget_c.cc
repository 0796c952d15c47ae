/*
 * Wraps Xt calls on one root widget and skips them while that widget is null. The variadic setter
 * and getter collect their pairs into a vector and hand it to SetValues() or GetValues(). Default
 * showing and hiding go through Map() and Unmap(), which also need the widget to be realized.
 */
#include "ui/xd_XtWidget_c.h"

#include <cstdarg>
#include <vector>

namespace {

// Name-value pairs up to a null name. A value is an XtArgVal, which holds
// a pointer for the get side.
std::vector<Arg> collect_args(const char* name, va_list ap)
{
    std::vector<Arg> args;
    // The list must end in a null pointer, and each value must be passed as wide as XtArgVal: a
    // plain int may be narrower, and va_arg would then misread it.
    for (const char* n = name; n; n = va_arg(ap, const char*)) {
        Arg a;
        XtSetArg(a, const_cast<String>(n), va_arg(ap, XtArgVal));
        args.push_back(a);
    }
    return args;
}

}  // namespace

void xd_XtWidget_c::xd_show()
{
    Map();
}

void xd_XtWidget_c::xd_hide()
{
    Unmap();
}

void xd_XtWidget_c::xd_enable()
{
    if (_xd_rootwidget)
        XtSetSensitive(_xd_rootwidget, True);
}

void xd_XtWidget_c::xd_disable()
{
    if (_xd_rootwidget)
        XtSetSensitive(_xd_rootwidget, False);
}

void xd_XtWidget_c::xd_destroy()
{
    if (_xd_rootwidget) {
        XtDestroyWidget(_xd_rootwidget);
        // Xt may put off the real destruction until event dispatch ends; clearing the pointer now
        // keeps the other methods off the dying widget.
        _xd_rootwidget = nullptr;
    }
}

void xd_XtWidget_c::xd_raise() {}

void xd_XtWidget_c::xd_busy(char) {}

void xd_XtWidget_c::SetValue(const char* name, long value)
{
    if (!_xd_rootwidget)
        return;
    Arg a;
    XtSetArg(a, const_cast<String>(name), value);
    XtSetValues(_xd_rootwidget, &a, 1);
}

void xd_XtWidget_c::SetValues(Arg* args, unsigned int n)
{
    if (_xd_rootwidget)
        XtSetValues(_xd_rootwidget, args, n);
}

void xd_XtWidget_c::VaSetValues(const char* name, ...)
{
    va_list ap;
    va_start(ap, name);
    std::vector<Arg> args = collect_args(name, ap);
    va_end(ap);
    SetValues(args.data(), static_cast<unsigned>(args.size()));
}

void xd_XtWidget_c::GetValue(const char* name, void* where)
{
    if (!_xd_rootwidget)
        return;
    Arg a;
    // Xt writes through this pointer, so it must point to storage of the resource's own type.
    XtSetArg(a, const_cast<String>(name), where);
    XtGetValues(_xd_rootwidget, &a, 1);
}

void xd_XtWidget_c::GetValues(Arg* args, unsigned int n)
{
    if (_xd_rootwidget)
        XtGetValues(_xd_rootwidget, args, n);
}

void xd_XtWidget_c::VaGetValues(const char* name, ...)
{
    va_list ap;
    va_start(ap, name);
    std::vector<Arg> args = collect_args(name, ap);
    va_end(ap);
    GetValues(args.data(), static_cast<unsigned>(args.size()));
}

void xd_XtWidget_c::Map()
{
    if (_xd_rootwidget && XtIsRealized(_xd_rootwidget))
        XtMapWidget(_xd_rootwidget);
}

void xd_XtWidget_c::Unmap()
{
    if (_xd_rootwidget && XtIsRealized(_xd_rootwidget))
        XtUnmapWidget(_xd_rootwidget);
}

/* ostrivane._histogram: the library's C calls for Python. A C extension
 * rather than ctypes: it takes any object that exports a buffer (the buffer
 * protocol is only reachable from C), walks a strided or N-D buffer's layout
 * without copying it, returns a numpy array made here, releases the GIL
 * while it counts, and costs a fraction of a ctypes call's 1.2 us. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>

#include <limits.h>
#include <stdint.h>
#include <string.h>

#include <ostrivane/histogram.h>

/* Below this the GIL stays held: releasing and taking it back costs about
 * what counting 4 KiB does, and no other thread would get to run anyway. */
#define RELEASE_GIL_FROM 4096

/* The most dimensions a buffer has: the buffer protocol's own limit. */
#define MAX_DIMS 64

/* Strided bytes are copied into a scratch buffer of up to this size, which
 * the library then counts in one call. Large enough that a call's fixed cost
 * (some hundred ns: zeroing and adding its counts, the kernel's set-up) is a
 * few percent of counting it (16 KiB take about 2 us), small enough to stay
 * in the L1 cache (32 to 48 KiB here) beside the lines being gathered, so
 * that the library reads back from L1 what was just written. Allocated for
 * the call, no larger than the bytes it gathers: on the stack it overflowed
 * a thread of threading.stack_size's smallest, 32 KiB, where Python's own
 * frames take most of it. */
#define SCRATCH_BYTES (16 << 10)

/* A contiguous run at least this long goes to the library as it is: copying
 * it would cost more than the call it saves. */
#define DIRECT_RUN (SCRATCH_BYTES / 4)

#define BINS 256

static PyObject* axis_error; /* numpy's AxisError */

/* Python's own helpers, for what a view's layout is. */

/* Whether a buffer format string holds Python objects ('O'), outside the
 * field names of a struct format ("T{B:name:O:other:}"). */
static int format_holds_objects(const char* format) {
    if (format == NULL) return 0;
    for (const char* f = format; *f != '\0'; ++f) {
        if (*f == ':') {
            const char* end = strchr(f + 1, ':');
            if (end == NULL) return 0;
            f = end;
        } else if (*f == 'O') {
            return 1;
        }
    }
    return 0;
}

/* The data's buffer with its shape and strides, or -1 with the exception set.
 * `what` names the argument in messages. */
static int get_view(const char* call, const char* what, PyObject* data, Py_buffer* view) {
    if (!PyObject_CheckBuffer(data)) {
        PyErr_Format(PyExc_TypeError,
                     "%s: %s must export a buffer (bytes, bytearray, memoryview, mmap, a numpy array) "
                     "or be a list of them, not %.100s",
                     call, what, Py_TYPE(data)->tp_name);
        return -1;
    }
    /* A numpy array says so itself, and exports some dtypes (datetime64)
     * without a format; other exporters say it in their format. */
    const int array = PyArray_Check(data);
    if (array && PyDataType_REFCHK(PyArray_DESCR((PyArrayObject*)data))) {
        PyErr_Format(PyExc_TypeError, "%s: %s holds Python objects, whose bytes are pointers, not data", call, what);
        return -1;
    }
    if (PyObject_GetBuffer(data, view, array ? PyBUF_STRIDES : PyBUF_RECORDS_RO) != 0) return -1;
    if (format_holds_objects(view->format)) {
        PyBuffer_Release(view);
        PyErr_Format(PyExc_TypeError, "%s: %s holds Python objects, whose bytes are pointers, not data", call, what);
        return -1;
    }
    return 0;
}

/* A view's strides, C order where the exporter gives none. */
static void strides_of(const Py_buffer* view, Py_ssize_t* strides) {
    if (view->strides != NULL) {
        memcpy(strides, view->strides, (size_t)view->ndim * sizeof *strides);
        return;
    }
    Py_ssize_t step = view->itemsize;
    for (int d = view->ndim - 1; d >= 0; --d) {
        strides[d] = step;
        step *= view->shape[d];
    }
}

/* The lowest and one past the highest address a view's elements touch; both
 * NULL where it has none. */
static void extent_of(const Py_buffer* view, const char** low, const char** high) {
    Py_ssize_t strides[MAX_DIMS];
    strides_of(view, strides);
    Py_ssize_t below = 0, above = view->itemsize;
    for (int d = 0; d < view->ndim; ++d) {
        if (view->shape[d] == 0) {
            *low = *high = NULL;
            return;
        }
        const Py_ssize_t span = strides[d] * (view->shape[d] - 1);
        if (span < 0) below += span;
        else above += span;
    }
    *low = (const char*)view->buf + below;
    *high = (const char*)view->buf + above;
}

/* The bytes of some elements as contiguous runs of `run` bytes, one at each
 * index of `ndim` dimensions (the innermost last), each counted `repeats`
 * times. Made by layout_of, which drops what the order of the bytes does
 * not change: the order of the dimensions and the sign of their strides. */
typedef struct {
    const char* base;
    Py_ssize_t run;
    int ndim;
    Py_ssize_t shape[MAX_DIMS];
    Py_ssize_t strides[MAX_DIMS];
    uint64_t repeats;
    int empty;
} layout;

static void layout_of(const char* base, Py_ssize_t item, int ndim, const Py_ssize_t* dims, const Py_ssize_t* steps,
                      layout* l) {
    l->run = item;
    l->ndim = 0;
    l->repeats = 1;
    l->empty = item == 0;
    for (int d = 0; d < ndim; ++d) {
        if (dims[d] == 0) l->empty = 1;
        if (dims[d] <= 1) continue;
        Py_ssize_t stride = steps[d];
        if (stride == 0) {
            /* A broadcast dimension: the same bytes again. */
            l->repeats *= (uint64_t)dims[d];
            continue;
        }
        if (stride < 0) {
            base += stride * (dims[d] - 1);
            stride = -stride;
        }
        /* Kept sorted, the largest stride first. */
        int at = l->ndim++;
        while (at > 0 && l->strides[at - 1] < stride) {
            l->strides[at] = l->strides[at - 1];
            l->shape[at] = l->shape[at - 1];
            --at;
        }
        l->strides[at] = stride;
        l->shape[at] = dims[d];
    }
    l->base = base;
    if (l->empty) return;
    /* Dimensions whose elements follow each other lengthen the run. */
    while (l->ndim > 0 && l->strides[l->ndim - 1] == l->run) {
        l->run *= l->shape[l->ndim - 1];
        --l->ndim;
    }
    /* And two that step as one become one (collected innermost first). */
    Py_ssize_t shape[MAX_DIMS], strides[MAX_DIMS];
    int kept = 0;
    for (int d = l->ndim - 1; d >= 0; --d) {
        if (kept > 0 && l->strides[d] == strides[kept - 1] * shape[kept - 1]) {
            shape[kept - 1] *= l->shape[d];
        } else {
            strides[kept] = l->strides[d];
            shape[kept++] = l->shape[d];
        }
    }
    for (int d = 0; d < kept; ++d) {
        l->strides[d] = strides[kept - 1 - d];
        l->shape[d] = shape[kept - 1 - d];
    }
    l->ndim = kept;
}

/* Gathering runs too short for a call of their own into the scratch buffer. */
typedef struct {
    unsigned char* bytes; /* null where it could not be had: each run is then counted as it lies */
    size_t capacity;
    size_t filled;
    uint64_t* counts;
    int status;
} scratch;

static void flush_scratch(scratch* s) {
    if (s->filled == 0) return;
    const int status = ostrivane_add_bytes(s->bytes, s->filled, s->counts);
    if (s->status == 0) s->status = status;
    s->filled = 0;
}

/* Copies n single bytes `stride` apart, eight at a time into one word and
 * one store: a store per byte would cost twice the loads, which the CPU does
 * three at a time. Where a byte lands in its word does not change the counts.
 * A constant stride lets the compiler fold the offsets, for the common ones
 * (a channel of interleaved pixels, a byte of each 16- or 32-bit value). */
#define BYTE_AT(k) ((uint64_t)(unsigned char)from[(i + (k)) * (step)] << (8 * (k)))
#define GATHER_BYTES(name, step_value)                                                                      \
    static void name(unsigned char* to, const char* from, size_t n, Py_ssize_t stride) {                    \
        const Py_ssize_t step = (step_value);                                                               \
        (void)stride;                                                                                       \
        Py_ssize_t i = 0;                                                                                   \
        for (; i + 8 <= (Py_ssize_t)n; i += 8) {                                                            \
            const uint64_t word = BYTE_AT(0) | BYTE_AT(1) | BYTE_AT(2) | BYTE_AT(3) | BYTE_AT(4) | BYTE_AT(5) | \
                                  BYTE_AT(6) | BYTE_AT(7);                                                  \
            memcpy(to + i, &word, sizeof word);                                                             \
        }                                                                                                   \
        for (; i < (Py_ssize_t)n; ++i) to[i] = (unsigned char)from[i * step];                               \
    }
GATHER_BYTES(gather_bytes_by_2, 2)
GATHER_BYTES(gather_bytes_by_3, 3)
GATHER_BYTES(gather_bytes_by_4, 4)
GATHER_BYTES(gather_bytes_by_any, stride)

static void gather_bytes(unsigned char* to, const char* from, size_t n, Py_ssize_t stride) {
    switch (stride) {
    case 2: gather_bytes_by_2(to, from, n, 0); return;
    case 3: gather_bytes_by_3(to, from, n, 0); return;
    case 4: gather_bytes_by_4(to, from, n, 0); return;
    default: gather_bytes_by_any(to, from, n, stride);
    }
}

/* Adds n runs of `run` bytes, `stride` apart from `from` on. */
static void add_row(scratch* s, const char* from, Py_ssize_t n, Py_ssize_t stride, Py_ssize_t run) {
    if (run >= DIRECT_RUN || (size_t)run > s->capacity) {
        flush_scratch(s);
        for (Py_ssize_t i = 0; i < n; ++i) {
            const int status = ostrivane_add_bytes(from + i * stride, (size_t)run, s->counts);
            if (s->status == 0) s->status = status;
        }
        return;
    }
    const size_t fits = s->capacity / (size_t)run;
    for (Py_ssize_t i = 0; i < n;) {
        size_t take = (s->capacity - s->filled) / (size_t)run;
        if (take == 0) {
            flush_scratch(s);
            take = fits;
        }
        if (take > (size_t)(n - i)) take = (size_t)(n - i);
        unsigned char* to = s->bytes + s->filled;
        const char* at = from + i * stride;
        if (run == 1) {
            gather_bytes(to, at, take, stride);
        } else {
            for (size_t k = 0; k < take; ++k) memcpy(to + k * (size_t)run, at + (Py_ssize_t)k * stride, (size_t)run);
        }
        s->filled += take * (size_t)run;
        i += (Py_ssize_t)take;
    }
}

/* Adds the counts of a layout's bytes, each run counted once, to counts[256]. */
static int add_runs(const layout* l, uint64_t* counts) {
    if (l->ndim == 0) return ostrivane_add_bytes(l->base, (size_t)l->run, counts);
    /* The bytes to gather, up to SCRATCH_BYTES. */
    size_t wanted = (size_t)l->run;
    for (int d = 0; d < l->ndim && wanted < SCRATCH_BYTES; ++d) wanted *= (size_t)l->shape[d];
    scratch s;
    s.capacity = wanted < SCRATCH_BYTES ? wanted : SCRATCH_BYTES;
    s.bytes = PyMem_RawMalloc(s.capacity);
    if (s.bytes == NULL) s.capacity = 0;
    s.filled = 0;
    s.counts = counts;
    s.status = 0;
    const int inner = l->ndim - 1;
    Py_ssize_t index[MAX_DIMS] = {0};
    const char* row = l->base;
    for (;;) {
        add_row(&s, row, l->shape[inner], l->strides[inner], l->run);
        int d = inner - 1;
        for (; d >= 0; --d) {
            if (++index[d] < l->shape[d]) {
                row += l->strides[d];
                break;
            }
            row -= l->strides[d] * (l->shape[d] - 1);
            index[d] = 0;
        }
        if (d < 0) break;
    }
    flush_scratch(&s);
    PyMem_RawFree(s.bytes);
    return s.status;
}

/* Adds the counts of a layout's bytes to counts[256]; `team` as for
 * ostrivane_count_bytes_parallel, or -1 for the calling thread alone. */
static int add_layout(const layout* l, long team, uint64_t* counts) {
    if (l->empty) return 0;
    if (l->repeats == 1 && !(team >= 0 && l->ndim == 0)) return add_runs(l, counts);
    uint64_t once[BINS] = {0};
    const int status = l->ndim == 0 && team >= 0
                           ? ostrivane_count_bytes_parallel(l->base, (size_t)l->run, (int)team, once)
                           : add_runs(l, once);
    for (int b = 0; b < BINS; ++b) counts[b] += once[b] * l->repeats;
    return status;
}

/* Adds the counts of every lane along `axis` to its own 256 counts, lane
 * after lane in the C order of the other dimensions. */
static int add_lanes(const Py_buffer* view, int axis, long team, uint64_t* counts) {
    Py_ssize_t strides[MAX_DIMS];
    strides_of(view, strides);
    /* Every lane has the layout of the first, moved. */
    layout lane;
    layout_of((const char*)view->buf, view->itemsize, 1, &view->shape[axis], &strides[axis], &lane);
    if (lane.empty) return 0;
    const Py_ssize_t moved = lane.base - (const char*)view->buf;
    Py_ssize_t shape[MAX_DIMS], steps[MAX_DIMS], index[MAX_DIMS] = {0};
    int outer = 0;
    for (int d = 0; d < view->ndim; ++d) {
        if (d == axis) continue;
        if (view->shape[d] == 0) return 0;
        shape[outer] = view->shape[d];
        steps[outer++] = strides[d];
    }
    /* Contiguous lanes go to the library a row of them at a time, the
     * innermost of the other dimensions, which splits them over its team. */
    const int rows = outer > 0 && lane.ndim == 0 && lane.repeats == 1;
    const int last = rows ? outer - 1 : outer;
    const char* at = view->buf;
    int status = 0;
    for (;;) {
        int s;
        if (rows) {
            s = ostrivane_add_rows_parallel(at + moved, (size_t)lane.run, steps[last], (size_t)shape[last],
                                            team < 0 ? 1 : (int)team, counts);
            counts += BINS * shape[last];
        } else {
            lane.base = at + moved;
            s = add_layout(&lane, team, counts);
            counts += BINS;
        }
        if (status == 0) status = s;
        int d = last - 1;
        for (; d >= 0; --d) {
            if (++index[d] < shape[d]) {
                at += steps[d];
                break;
            }
            at -= steps[d] * (shape[d] - 1);
            index[d] = 0;
        }
        if (d < 0) break;
    }
    return status;
}

/* The library's answer to a call that counts nothing: whether it can count. */
static int library_status(void) {
    uint64_t none[BINS];
    return ostrivane_add_bytes(NULL, 0, none);
}

/* The library's kernels, "a, b, c", into `names` of `size` bytes. */
static void known_kernels(char* names, size_t size) {
    names[0] = '\0';
    for (int i = 0; i < ostrivane_kernel_count(); ++i) {
        const size_t used = strlen(names);
        snprintf(names + used, size - used, "%s%s", i == 0 ? "" : ", ", ostrivane_kernel_name_at(i));
    }
}

/* Raises the exception for a status the library returned. */
static void refused(const char* call, int status) {
    if (status != OSTRIVANE_ERROR_BAD_KERNEL) {
        PyErr_Format(PyExc_RuntimeError, "%s: the library refused the call (status %d)", call, status);
        return;
    }
    const char* setting = getenv("OSTRIVANE_KERNEL");
    if (setting == NULL) setting = "";
    char names[512];
    known_kernels(names, sizeof names);
    int known = 0;
    for (int i = 0; i < ostrivane_kernel_count(); ++i) known |= strcmp(setting, ostrivane_kernel_name_at(i)) == 0;
    if (known)
        PyErr_Format(PyExc_RuntimeError,
                     "%s: the environment variable OSTRIVANE_KERNEL names the kernel \"%s\", which needs "
                     "instructions this CPU lacks",
                     call, setting);
    else
        PyErr_Format(PyExc_RuntimeError,
                     "%s: the environment variable OSTRIVANE_KERNEL names no kernel \"%s\" (known: %s)", call, setting,
                     names);
}

/* The team a `threads` argument asks for: -1 for None (one thread, the
 * single-thread call), or 0 and up; -2 with the exception set. */
static long team_of(PyObject* threads) {
    if (threads == NULL || threads == Py_None) return -1;
    if (!PyIndex_Check(threads) || PyBool_Check(threads) || PyArray_IsScalar(threads, Bool)) {
        PyErr_Format(PyExc_TypeError, "count_bytes: threads must be None or an int, not %.100s", Py_TYPE(threads)->tp_name);
        return -2;
    }
    PyObject* number = PyNumber_Index(threads);
    if (number == NULL) return -2;
    int overflow = 0;
    long team = PyLong_AsLongAndOverflow(number, &overflow);
    Py_DECREF(number);
    if (team == -1 && PyErr_Occurred()) return -2;
    if (overflow < 0 || (overflow == 0 && team < 0)) {
        PyErr_SetString(PyExc_ValueError, "count_bytes: threads must be None, 0 (the OpenMP team) or a positive count");
        return -2;
    }
    /* The library caps a team at the CPUs anyway. */
    if (overflow > 0 || team > INT_MAX) team = INT_MAX;
    return team;
}

/* An `axis` argument: 0 for None, 1 with *axis set, -1 with the exception set. */
static int axis_of(PyObject* given, Py_ssize_t* axis) {
    if (given == NULL || given == Py_None) return 0;
    if (!PyIndex_Check(given) || PyBool_Check(given) || PyArray_IsScalar(given, Bool)) {
        PyErr_Format(PyExc_TypeError, "count_bytes: axis must be None or an int, not %.100s", Py_TYPE(given)->tp_name);
        return -1;
    }
    PyObject* number = PyNumber_Index(given);
    if (number == NULL) return -1;
    *axis = PyNumber_AsSsize_t(number, NULL); /* clipped: out of range either way */
    Py_DECREF(number);
    if (*axis == -1 && PyErr_Occurred()) return -1;
    return 1;
}

/* The axis a view is counted along, from 0; -1 with numpy's AxisError set. */
static int normal_axis(Py_ssize_t axis, int ndim) {
    if (axis < -ndim || axis >= ndim) {
        PyObject* error = PyObject_CallFunction(axis_error, "ni", axis, ndim);
        if (error != NULL) {
            PyErr_SetObject(axis_error, error);
            Py_DECREF(error);
        }
        return -1;
    }
    return (int)(axis < 0 ? axis + ndim : axis);
}

/* The counts' shape for a view: the view's without the axis, then 256. */
static int counts_shape(const Py_buffer* view, int has_axis, int axis, npy_intp* shape) {
    int n = 0;
    if (has_axis)
        for (int d = 0; d < view->ndim; ++d)
            if (d != axis) shape[n++] = view->shape[d];
    shape[n++] = BINS;
    return n;
}

static PyObject* shape_tuple(int ndim, const npy_intp* shape) {
    PyObject* tuple = PyTuple_New(ndim);
    if (tuple == NULL) return NULL;
    for (int d = 0; d < ndim; ++d) {
        PyObject* n = PyLong_FromSsize_t(shape[d]);
        if (n == NULL) {
            Py_DECREF(tuple);
            return NULL;
        }
        PyTuple_SET_ITEM(tuple, d, n);
    }
    return tuple;
}

/* The kinds of counts an out= array may hold. */
enum counts_type { COUNTS_UINT64, COUNTS_INT64, COUNTS_UINT32 };

/* An out= array's kind, or -1 with the exception set where it cannot take
 * counts. `what` names it in messages. */
static int counts_type_of(const char* call, const char* what, PyObject* out) {
    if (!PyArray_Check(out)) {
        PyErr_Format(PyExc_TypeError, "%s: %s must be a numpy array of uint64, int64 or uint32, not %.100s", call, what,
                     Py_TYPE(out)->tp_name);
        return -1;
    }
    PyArrayObject* array = (PyArrayObject*)out;
    /* By kind and size: numpy's ulonglong and ulong are both uint64 here. */
    const int size = PyArray_ITEMSIZE(array);
    int type = -1;
    if (PyArray_ISNOTSWAPPED(array)) {
        if (PyArray_ISUNSIGNED(array) && size == 8) type = COUNTS_UINT64;
        else if (PyArray_ISSIGNED(array) && size == 8) type = COUNTS_INT64;
        else if (PyArray_ISUNSIGNED(array) && size == 4) type = COUNTS_UINT32;
    }
    if (type < 0) {
        PyObject* dtype = PyObject_Str((PyObject*)PyArray_DESCR(array));
        PyErr_Format(PyExc_TypeError, "%s: %s must have dtype uint64, int64 or uint32 in this machine's byte order, not %S",
                     call, what, dtype);
        Py_XDECREF(dtype);
        return -1;
    }
    if (!PyArray_ISWRITEABLE(array)) {
        PyErr_Format(PyExc_ValueError, "%s: %s is read-only", call, what);
        return -1;
    }
    if (!PyArray_IS_C_CONTIGUOUS(array) || !PyArray_ISALIGNED(array)) {
        PyErr_Format(PyExc_ValueError, "%s: %s must be C-contiguous and aligned (a strided view is not)", call, what);
        return -1;
    }
    return type;
}

/* Adds counts[0, n) into out, of the given kind; false, with out as it
 * was, where a count would pass what the kind holds. A uint64 bin wraps past
 * 2**64 - 1, as the library's do. */
static int merge_counts(const uint64_t* counts, size_t n, void* out, int type) {
    if (type == COUNTS_UINT64) {
        uint64_t* to = out;
        for (size_t i = 0; i < n; ++i) to[i] += counts[i];
        return 1;
    }
    if (type == COUNTS_INT64) {
        int64_t* to = out;
        int64_t sum;
        for (size_t i = 0; i < n; ++i)
            if (counts[i] > (uint64_t)INT64_MAX || __builtin_add_overflow(to[i], (int64_t)counts[i], &sum)) return 0;
        for (size_t i = 0; i < n; ++i) to[i] += (int64_t)counts[i];
        return 1;
    }
    uint32_t* to = out;
    for (size_t i = 0; i < n; ++i)
        if (counts[i] > (uint64_t)(UINT32_MAX - to[i])) return 0;
    for (size_t i = 0; i < n; ++i) to[i] += (uint32_t)counts[i];
    return 1;
}

/* What count_bytes and add_bytes share: the counts of `data` (a buffer, or a
 * list or tuple of them, summed) along `axis` where has_axis, added into
 * `out` or into a new uint64 array. A new reference to the counts, or NULL
 * with the exception set. */
static PyObject* count(const char* call, const char* out_name, PyObject* data, long team, int has_axis, Py_ssize_t axis_given,
                       PyObject* out) {
    const int sequence = !PyObject_CheckBuffer(data) && (PyList_Check(data) || PyTuple_Check(data));
    PyObject* items = sequence ? PySequence_Fast(data, "") : NULL;
    if (sequence && items == NULL) return NULL;
    const Py_ssize_t n = sequence ? PySequence_Fast_GET_SIZE(items) : 1;
    Py_buffer* views = PyMem_Calloc(n > 0 ? (size_t)n : 1, sizeof *views);
    PyObject* result = NULL;
    uint64_t* sums = NULL;
    Py_ssize_t got = 0;
    int axis = 0;
    npy_intp shape[MAX_DIMS + 1];
    int ndim = 0;
    if (views == NULL) {
        PyErr_NoMemory();
        goto done;
    }
    for (; got < n; ++got) {
        PyObject* item = sequence ? PySequence_Fast_GET_ITEM(items, got) : data;
        if (get_view(call, sequence ? "each item of data" : "data", item, &views[got]) != 0) goto done;
        const Py_buffer* view = &views[got];
        const int item_axis = has_axis ? normal_axis(axis_given, view->ndim) : 0;
        if (item_axis < 0) {
            ++got;
            goto done;
        }
        npy_intp item_shape[MAX_DIMS + 1];
        const int item_ndim = counts_shape(view, has_axis, item_axis, item_shape);
        if (got == 0) {
            axis = item_axis;
            ndim = item_ndim;
            memcpy(shape, item_shape, sizeof shape);
        } else if (item_ndim != ndim || memcmp(shape, item_shape, (size_t)ndim * sizeof shape[0]) != 0) {
            PyObject* first = shape_tuple(ndim, shape);
            PyObject* this = shape_tuple(item_ndim, item_shape);
            if (first != NULL && this != NULL)
                PyErr_Format(PyExc_ValueError, "%s: data[%zd] gives counts of shape %S, data[0] of shape %S", call, got,
                             this, first);
            Py_XDECREF(first);
            Py_XDECREF(this);
            ++got;
            goto done;
        }
    }
    if (n == 0) {
        if (has_axis && out == NULL) {
            PyErr_Format(PyExc_ValueError, "%s: an empty list with axis= gives no shape for the counts: pass out=", call);
            goto done;
        }
        ndim = 1;
        shape[0] = BINS;
    }
    int type = COUNTS_UINT64;
    if (out != NULL) {
        type = counts_type_of(call, out_name, out);
        if (type < 0) goto done;
        PyArrayObject* array = (PyArrayObject*)out;
        if (n > 0 || !has_axis) {
            if (PyArray_NDIM(array) != ndim || memcmp(PyArray_DIMS(array), shape, (size_t)ndim * sizeof shape[0]) != 0) {
                PyObject* want = shape_tuple(ndim, shape);
                PyObject* has = PyObject_GetAttrString(out, "shape");
                if (want != NULL && has != NULL)
                    PyErr_Format(PyExc_ValueError, "%s: %s must have shape %S, not %S", call, out_name, want, has);
                Py_XDECREF(want);
                Py_XDECREF(has);
                goto done;
            }
        } else if (PyArray_NDIM(array) < 1 || PyArray_DIM(array, PyArray_NDIM(array) - 1) != BINS) {
            PyErr_Format(PyExc_ValueError, "%s: %s must have a last axis of 256", call, out_name);
            goto done;
        }
        Py_INCREF(out);
        result = out;
    } else {
        result = PyArray_ZEROS(ndim, shape, NPY_UINT64, 0);
        if (result == NULL) goto done;
    }
    const int status_before = library_status();
    if (status_before != 0) {
        refused(call, status_before);
        Py_CLEAR(result);
        goto done;
    }
    PyArrayObject* counts = (PyArrayObject*)result;
    const size_t bins = (size_t)PyArray_SIZE(counts);
    /* Straight into the counts where they are uint64 and no data lies under
     * them; otherwise into a sum of their own first, so that every byte is
     * read before a count changes, and a count that does not fit changes none. */
    int straight = type == COUNTS_UINT64;
    size_t bytes = 0;
    const char* out_low = PyArray_BYTES(counts);
    const char* out_high = out_low + PyArray_NBYTES(counts);
    for (Py_ssize_t i = 0; i < n; ++i) {
        const char *low, *high;
        extent_of(&views[i], &low, &high);
        if (low != NULL && low < out_high && out_low < high) straight = 0;
        bytes += (size_t)views[i].len;
    }
    if (n == 0) goto done;
    if (!straight) {
        sums = PyMem_RawCalloc(bins, sizeof *sums);
        if (sums == NULL) {
            PyErr_NoMemory();
            Py_CLEAR(result);
            goto done;
        }
    }
    uint64_t* into = straight ? (uint64_t*)PyArray_DATA(counts) : sums;
    int status = 0, fits = 1;
    PyThreadState* const saved = bytes < RELEASE_GIL_FROM ? NULL : PyEval_SaveThread();
    for (Py_ssize_t i = 0; i < n && status == 0; ++i) {
        const Py_buffer* view = &views[i];
        if (has_axis) {
            status = add_lanes(view, axis, team, into);
        } else {
            Py_ssize_t strides[MAX_DIMS];
            strides_of(view, strides);
            layout l;
            layout_of(view->buf, view->itemsize, view->ndim, view->shape, strides, &l);
            status = add_layout(&l, team, into);
        }
    }
    if (status == 0 && !straight) fits = merge_counts(sums, bins, PyArray_DATA(counts), type);
    if (saved != NULL) PyEval_RestoreThread(saved);
    if (status != 0) {
        refused(call, status);
        Py_CLEAR(result);
    } else if (!fits) {
        PyErr_Format(PyExc_OverflowError, "%s: a count would pass the most a %s %s holds; %s is left as it was", call,
                     type == COUNTS_UINT32 ? "uint32" : "int64", out_name, out_name);
        Py_CLEAR(result);
    }
done:
    for (Py_ssize_t i = 0; i < got; ++i) PyBuffer_Release(&views[i]);
    PyMem_Free(views);
    PyMem_RawFree(sums);
    Py_XDECREF(items);
    return result;
}

static PyObject* count_bytes(PyObject* self, PyObject* args, PyObject* kwargs) {
    (void)self;
    static char* keywords[] = {"data", "threads", "axis", "out", NULL};
    PyObject *data = NULL, *threads = NULL, *axis = NULL, *out = NULL;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|O$OO:count_bytes", keywords, &data, &threads, &axis, &out))
        return NULL;
    const long team = team_of(threads);
    if (team == -2) return NULL;
    Py_ssize_t axis_given = 0;
    const int has_axis = axis_of(axis, &axis_given);
    if (has_axis < 0) return NULL;
    return count("count_bytes", "out", data, team, has_axis, axis_given, out == Py_None ? NULL : out);
}

static PyObject* add_bytes(PyObject* self, PyObject* args, PyObject* kwargs) {
    (void)self;
    static char* keywords[] = {"counts", "data", NULL};
    PyObject* counts = NULL;
    PyObject* data = NULL;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO:add_bytes", keywords, &counts, &data)) return NULL;
    PyObject* result = count("add_bytes", "counts", data, -1, 0, 0, counts);
    if (result == NULL) return NULL;
    Py_DECREF(result);
    Py_RETURN_NONE;
}

/* The counts of a small alphabet's symbols, one a byte: a new uint32 array of
 * max_symbol_value + 1 counts. Contiguous data only: a compressor's codes
 * are made contiguous. */
static PyObject* count_symbols(PyObject* self, PyObject* args, PyObject* kwargs) {
    (void)self;
    static char* keywords[] = {"data", "max_symbol_value", NULL};
    PyObject* data = NULL;
    PyObject* given = NULL;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO:count_symbols", keywords, &data, &given)) return NULL;
    if (!PyIndex_Check(given) || PyBool_Check(given) || PyArray_IsScalar(given, Bool)) {
        PyErr_Format(PyExc_TypeError, "count_symbols: max_symbol_value must be an int, not %.100s", Py_TYPE(given)->tp_name);
        return NULL;
    }
    const Py_ssize_t max_value = PyNumber_AsSsize_t(given, NULL); /* clipped: out of range either way */
    if (max_value == -1 && PyErr_Occurred()) return NULL;
    if (max_value < 0 || max_value >= BINS) {
        PyErr_Format(PyExc_ValueError, "count_symbols: max_symbol_value must be 0 to 255, not %zd", max_value);
        return NULL;
    }
    if (!PyObject_CheckBuffer(data)) {
        PyErr_Format(PyExc_TypeError, "count_symbols: data must export a buffer, not %.100s", Py_TYPE(data)->tp_name);
        return NULL;
    }
    Py_buffer view;
    if (PyObject_GetBuffer(data, &view, PyBUF_C_CONTIGUOUS) != 0) return NULL;
    const npy_intp shape[1] = {max_value + 1};
    PyObject* result = PyArray_ZEROS(1, shape, NPY_UINT32, 0);
    if (result == NULL) {
        PyBuffer_Release(&view);
        return NULL;
    }
    PyThreadState* const saved = view.len < RELEASE_GIL_FROM ? NULL : PyEval_SaveThread();
    const int status = ostrivane_count_symbols32(view.buf, (size_t)view.len, PyArray_DATA((PyArrayObject*)result),
                                                 (unsigned)max_value, NULL, NULL);
    if (saved != NULL) PyEval_RestoreThread(saved);
    PyBuffer_Release(&view);
    if (status == 0) return result;
    Py_DECREF(result);
    if (status == OSTRIVANE_ERROR_SYMBOL_TOO_LARGE)
        PyErr_Format(PyExc_ValueError, "count_symbols: data holds a byte above max_symbol_value (%zd)", max_value);
    else if (status == OSTRIVANE_ERROR_TOO_LARGE)
        PyErr_SetString(PyExc_OverflowError, "count_symbols: 2**32 bytes or more for 32-bit counts");
    else
        refused("count_symbols", status);
    return NULL;
}

static PyObject* kernel_name(PyObject* self, PyObject* unused) {
    (void)self;
    (void)unused;
    const int status = library_status();
    if (status != 0) {
        refused("kernel_name", status);
        return NULL;
    }
    return PyUnicode_FromString(ostrivane_kernel_name());
}

static PyObject* kernel_names(PyObject* self, PyObject* unused) {
    (void)self;
    (void)unused;
    const int count = ostrivane_kernel_count();
    PyObject* names = PyTuple_New(count);
    if (names == NULL) return NULL;
    for (int i = 0; i < count; ++i) {
        PyObject* name = PyUnicode_FromString(ostrivane_kernel_name_at(i));
        if (name == NULL) {
            Py_DECREF(names);
            return NULL;
        }
        PyTuple_SET_ITEM(names, i, name);
    }
    return names;
}

PyDoc_STRVAR(count_bytes_doc,
             "count_bytes(data, threads=None, *, axis=None, out=None)\n--\n\n"
             "The byte histogram of data: a numpy array of 256 uint64, counts[b] the\n"
             "number of bytes equal to b.\n\n"
             "data is anything that exports a buffer, of any layout: bytes, bytearray,\n"
             "memoryview (with steps), mmap, a numpy array of any dtype but object,\n"
             "strides and dimensions (counted as its elements' bytes, without a copy\n"
             "of the whole); or a list or tuple of them, whose counts are summed.\n\n"
             "axis=k counts every 1-D lane along axis k on its own: the counts have\n"
             "the shape of data without axis k, then 256.\n"
             "out= adds the counts into an array of yours instead of a new one and\n"
             "returns it: uint64, int64 or uint32, C-contiguous, of the counts' shape;\n"
             "it may lie inside data. A uint32 or int64 count that would overflow\n"
             "raises OverflowError and leaves out as it was; a uint64 one wraps past\n"
             "2**64 - 1.\n\n"
             "    img = numpy.zeros((1080, 1920, 3), numpy.uint8)   # an RGB image\n"
             "    red = count_bytes(img[..., 0])                    # (256,), no copy\n"
             "    rows = count_bytes(img[..., 0], axis=1)           # (1080, 256)\n"
             "    per_channel = count_bytes(img, axis=2)            # (1080, 1920, 256)\n"
             "    total = numpy.zeros(256, numpy.int64)\n"
             "    count_bytes([img, img[::2]], out=total)           # summed into total\n\n"
             "threads=None counts on the calling thread; 0 uses as many threads as\n"
             "an OpenMP parallel region gets (OMP_NUM_THREADS); n uses up to n. A\n"
             "team pays from a few hundred KiB; below 192 KiB, and for strided data or\n"
             "strided lanes, the call counts on one thread whatever threads says;\n"
             "contiguous lanes of axis= are split over the team. The GIL is released\n"
             "while counting.\n\n"
             "Raises TypeError for data without a buffer or with Python objects, or a\n"
             "threads or axis that is not an int, or an out that cannot hold counts;\n"
             "ValueError for a negative threads or an out of another shape;\n"
             "numpy's AxisError for an axis data lacks.");

PyDoc_STRVAR(add_bytes_doc,
             "add_bytes(counts, data)\n--\n\n"
             "Adds the byte histogram of data to counts, a writable, C-contiguous\n"
             "numpy array of 256 uint64, int64 or uint32 (as from count_bytes or\n"
             "numpy.zeros(256, numpy.uint64)), in place: count_bytes(data,\n"
             "out=counts). data is as for count_bytes; counts may be part of it. A\n"
             "uint64 bin wraps past 2**64 - 1; a uint32 or int64 one that would\n"
             "overflow raises OverflowError. The GIL is released while counting.\n\n"
             "Raises TypeError for counts that is not such an array, ValueError for\n"
             "one of another shape, read-only or strided.");

PyDoc_STRVAR(count_symbols_doc,
             "count_symbols(data, max_symbol_value)\n--\n\n"
             "The counts of a small alphabet's symbols, one a byte (a compressor's\n"
             "length codes, Huffman weights): a numpy array of max_symbol_value + 1\n"
             "uint32, counts[s] the number of bytes of data equal to s.\n\n"
             "    codes = bytes([0, 3, 3, 12])\n"
             "    count_symbols(codes, 12)       # 13 counts: [1, 0, 0, 2, 0, ..., 1]\n\n"
             "data is a C-contiguous buffer, counted as its bytes, below 2**32 of\n"
             "them; max_symbol_value is 0 to 255. Raises ValueError where a byte is\n"
             "above max_symbol_value, or for a max_symbol_value out of that range;\n"
             "BufferError for a buffer that is not contiguous. The GIL is released\n"
             "while counting.");

PyDoc_STRVAR(kernel_name_doc,
             "kernel_name()\n--\n\n"
             "The kernel the counts run on this CPU, as the library names it: one\n"
             "of kernel_names(). OSTRIVANE_KERNEL in the environment forces one;\n"
             "where it names none this CPU runs, RuntimeError, as from every count.");

PyDoc_STRVAR(kernel_names_doc,
             "kernel_names()\n--\n\n"
             "The names of the library's kernels, as a tuple from the narrowest to the\n"
             "widest, those this CPU lacks among them: the names OSTRIVANE_KERNEL\n"
             "takes.");

static PyMethodDef methods[] = {
    {"count_bytes", (PyCFunction)(void (*)(void))count_bytes, METH_VARARGS | METH_KEYWORDS, count_bytes_doc},
    {"add_bytes", (PyCFunction)(void (*)(void))add_bytes, METH_VARARGS | METH_KEYWORDS, add_bytes_doc},
    {"count_symbols", (PyCFunction)(void (*)(void))count_symbols, METH_VARARGS | METH_KEYWORDS, count_symbols_doc},
    {"kernel_name", kernel_name, METH_NOARGS, kernel_name_doc},
    {"kernel_names", kernel_names, METH_NOARGS, kernel_names_doc},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef module = {
    PyModuleDef_HEAD_INIT, "ostrivane._histogram", "The library's C calls; use them through the ostrivane package.", -1,
    methods, NULL, NULL, NULL, NULL,
};

/* numpy's AxisError: in numpy.exceptions from numpy 1.25, at the top before. */
static PyObject* find_axis_error(void) {
    PyObject* exceptions = PyImport_ImportModule("numpy.exceptions");
    if (exceptions == NULL) {
        PyErr_Clear();
        exceptions = PyImport_ImportModule("numpy");
        if (exceptions == NULL) return NULL;
    }
    PyObject* error = PyObject_GetAttrString(exceptions, "AxisError");
    Py_DECREF(exceptions);
    return error;
}

PyMODINIT_FUNC PyInit__histogram(void) {
    import_array();
    axis_error = find_axis_error();
    if (axis_error == NULL) return NULL;
    PyObject* m = PyModule_Create(&module);
    if (m == NULL) return NULL;
    if (PyModule_AddStringConstant(m, "__version__", OSTRIVANE_VERSION) != 0) {
        Py_DECREF(m);
        return NULL;
    }
    return m;
}

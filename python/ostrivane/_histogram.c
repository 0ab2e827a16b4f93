/* ostrivane._histogram: the library's C calls for Python. A C extension
 * rather than ctypes: it takes any object that exports a buffer (the buffer
 * protocol is only reachable from C), returns a numpy array made here without
 * a copy, releases the GIL while it counts, and costs a fraction of a
 * ctypes call's 1.2 us. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>

#include <limits.h>

#include <ostrivane/histogram.h>

/* Below this the GIL stays held: releasing and taking it back costs about
 * what counting 4 KiB does, and no other thread would get to run anyway. */
#define RELEASE_GIL_FROM 4096

/* What Py_BEGIN_ALLOW_THREADS and Py_END_ALLOW_THREADS do, for a count of
 * `size` bytes only from RELEASE_GIL_FROM on: NULL where the GIL stays held. */
static PyThreadState* release_gil_for(size_t size) { return size < RELEASE_GIL_FROM ? NULL : PyEval_SaveThread(); }
static void take_gil_back(PyThreadState* saved) {
    if (saved != NULL) PyEval_RestoreThread(saved);
}

/* The data's bytes as a contiguous buffer, or NULL with the exception set. */
static int get_bytes(const char* call, PyObject* data, Py_buffer* view) {
    if (!PyObject_CheckBuffer(data)) {
        PyErr_Format(PyExc_TypeError,
                     "%s: data must export a buffer (bytes, bytearray, memoryview, mmap, a numpy array), not %.100s",
                     call, Py_TYPE(data)->tp_name);
        return -1;
    }
    if (PyArray_Check(data) && PyDataType_REFCHK(PyArray_DESCR((PyArrayObject*)data))) {
        PyErr_Format(PyExc_TypeError, "%s: data holds Python objects, whose bytes are pointers, not data", call);
        return -1;
    }
    if (PyObject_GetBuffer(data, view, PyBUF_STRIDES) != 0) return -1;
    /* Either order: the bytes are counted, not where they sit. */
    if (!PyBuffer_IsContiguous(view, 'A')) {
        PyBuffer_Release(view);
        PyErr_Format(PyExc_ValueError,
                     "%s: data is not contiguous (a strided view or slice); copy it first, "
                     "for example with numpy.ascontiguousarray",
                     call);
        return -1;
    }
    return 0;
}

/* The team a `threads` argument asks for: -1 for None (one thread, the
 * single-thread call), or 0 and up; -2 with the exception set. */
/* Raises the exception for a status the library returned. */
static void refused(const char* call, int status) {
    if (status == OSTRIVANE_ERROR_BAD_KERNEL)
        PyErr_Format(PyExc_RuntimeError, "%s: the environment variable OSTRIVANE_KERNEL names no kernel this CPU runs",
                     call);
    else
        PyErr_Format(PyExc_RuntimeError, "%s: the library refused the call (status %d)", call, status);
}

static long team_of(PyObject* threads) {
    if (threads == NULL || threads == Py_None) return -1;
    if (!PyLong_Check(threads) || PyBool_Check(threads)) {
        PyErr_Format(PyExc_TypeError, "count_bytes: threads must be None or an int, not %.100s", Py_TYPE(threads)->tp_name);
        return -2;
    }
    int overflow = 0;
    long team = PyLong_AsLongAndOverflow(threads, &overflow);
    if (team == -1 && PyErr_Occurred()) return -2;
    if (overflow < 0 || (overflow == 0 && team < 0)) {
        PyErr_SetString(PyExc_ValueError, "count_bytes: threads must be None, 0 (the OpenMP team) or a positive count");
        return -2;
    }
    /* The library caps a team at the CPUs anyway. */
    if (overflow > 0 || team > INT_MAX) team = INT_MAX;
    return team;
}

static PyObject* count_bytes(PyObject* self, PyObject* args, PyObject* kwargs) {
    (void)self;
    static char* keywords[] = {"data", "threads", NULL};
    PyObject* data = NULL;
    PyObject* threads = NULL;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|O:count_bytes", keywords, &data, &threads)) return NULL;
    const long team = team_of(threads);
    if (team == -2) return NULL;
    Py_buffer view;
    if (get_bytes("count_bytes", data, &view) != 0) return NULL;
    npy_intp bins = 256;
    PyObject* counts = PyArray_SimpleNew(1, &bins, NPY_UINT64);
    if (counts == NULL) {
        PyBuffer_Release(&view);
        return NULL;
    }
    uint64_t* out = (uint64_t*)PyArray_DATA((PyArrayObject*)counts);
    const size_t size = (size_t)view.len;
    PyThreadState* const saved = release_gil_for(size);
    const int status =
        team < 0 ? ostrivane_count_bytes(view.buf, size, out) : ostrivane_count_bytes_parallel(view.buf, size, (int)team, out);
    take_gil_back(saved);
    PyBuffer_Release(&view);
    if (status != 0) {
        Py_DECREF(counts);
        refused("count_bytes", status);
        return NULL;
    }
    return counts;
}

static PyObject* add_bytes(PyObject* self, PyObject* args, PyObject* kwargs) {
    (void)self;
    static char* keywords[] = {"counts", "data", NULL};
    PyObject* counts = NULL;
    PyObject* data = NULL;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO:add_bytes", keywords, &counts, &data)) return NULL;
    if (!PyArray_Check(counts)) {
        PyErr_Format(PyExc_TypeError, "add_bytes: counts must be a numpy array of 256 uint64, not %.100s",
                     Py_TYPE(counts)->tp_name);
        return NULL;
    }
    PyArrayObject* array = (PyArrayObject*)counts;
    if (PyArray_TYPE(array) != NPY_UINT64 || !PyArray_ISNOTSWAPPED(array)) {
        PyObject* dtype = PyObject_Str((PyObject*)PyArray_DESCR(array));
        PyErr_Format(PyExc_TypeError, "add_bytes: counts must have dtype uint64 in this machine's byte order, not %S", dtype);
        Py_XDECREF(dtype);
        return NULL;
    }
    if (PyArray_NDIM(array) != 1 || PyArray_DIM(array, 0) != 256) {
        PyObject* shape = PyObject_GetAttrString(counts, "shape");
        PyErr_Format(PyExc_ValueError, "add_bytes: counts must have shape (256,), not %S", shape);
        Py_XDECREF(shape);
        return NULL;
    }
    if (!PyArray_ISWRITEABLE(array)) {
        PyErr_SetString(PyExc_ValueError, "add_bytes: counts is read-only");
        return NULL;
    }
    if (!PyArray_IS_C_CONTIGUOUS(array) || !PyArray_ISALIGNED(array)) {
        PyErr_SetString(PyExc_ValueError, "add_bytes: counts must be contiguous and aligned (a strided view is not)");
        return NULL;
    }
    Py_buffer view;
    if (get_bytes("add_bytes", data, &view) != 0) return NULL;
    uint64_t* out = (uint64_t*)PyArray_DATA(array);
    const size_t size = (size_t)view.len;
    PyThreadState* const saved = release_gil_for(size);
    const int status = ostrivane_add_bytes(view.buf, size, out);
    take_gil_back(saved);
    PyBuffer_Release(&view);
    if (status != 0) {
        refused("add_bytes", status);
        return NULL;
    }
    Py_RETURN_NONE;
}

static PyObject* kernel_name(PyObject* self, PyObject* unused) {
    (void)self;
    (void)unused;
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
             "count_bytes(data, threads=None)\n--\n\n"
             "The byte histogram of data: a numpy array of 256 uint64, counts[b] the\n"
             "number of bytes equal to b.\n\n"
             "data is anything that exports a contiguous buffer: bytes, bytearray,\n"
             "memoryview, mmap, a numpy array of any dtype but object (counted as\n"
             "its bytes).\n"
             "threads=None counts on the calling thread; 0 uses as many threads as\n"
             "an OpenMP parallel region gets (OMP_NUM_THREADS); n uses up to n. A\n"
             "team pays from a few hundred KiB; below 192 KiB the call counts on one\n"
             "thread whatever threads says. The GIL is released while counting.\n\n"
             "Raises TypeError for data without a buffer or with Python objects, or a\n"
             "threads that is not an int; ValueError for non-contiguous data or a\n"
             "negative threads.");

PyDoc_STRVAR(add_bytes_doc,
             "add_bytes(counts, data)\n--\n\n"
             "Adds the byte histogram of data to counts, a writable, contiguous numpy\n"
             "array of 256 uint64 (as from count_bytes or numpy.zeros(256,\n"
             "numpy.uint64)), in place. data is as for count_bytes; counts may be\n"
             "part of it. A bin wraps past 2**64 - 1. The GIL is released while\n"
             "counting.\n\n"
             "Raises TypeError for counts that is not a uint64 numpy array, ValueError\n"
             "for one of another shape, read-only or strided, or for non-contiguous\n"
             "data.");

PyDoc_STRVAR(kernel_name_doc,
             "kernel_name()\n--\n\n"
             "The kernel the counts run on this CPU, as the library names it: one\n"
             "of kernel_names() (OSTRIVANE_KERNEL in the environment forces one).");

PyDoc_STRVAR(kernel_names_doc,
             "kernel_names()\n--\n\n"
             "The names of the library's kernels, as a tuple from the narrowest to the\n"
             "widest, those this CPU lacks among them: the names OSTRIVANE_KERNEL\n"
             "takes.");

static PyMethodDef methods[] = {
    {"count_bytes", (PyCFunction)(void (*)(void))count_bytes, METH_VARARGS | METH_KEYWORDS, count_bytes_doc},
    {"add_bytes", (PyCFunction)(void (*)(void))add_bytes, METH_VARARGS | METH_KEYWORDS, add_bytes_doc},
    {"kernel_name", kernel_name, METH_NOARGS, kernel_name_doc},
    {"kernel_names", kernel_names, METH_NOARGS, kernel_names_doc},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef module = {
    PyModuleDef_HEAD_INIT, "ostrivane._histogram", "The library's C calls; use them through the ostrivane package.", -1,
    methods, NULL, NULL, NULL, NULL,
};

PyMODINIT_FUNC PyInit__histogram(void) {
    import_array();
    return PyModule_Create(&module);
}

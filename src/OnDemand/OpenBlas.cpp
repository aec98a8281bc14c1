// OpenBLAS's functions that the engines' matrix products call, opened on first use.
#include "OnDemand/Library.h"

#include <cblas.h>

#include <dlfcn.h>

namespace ondemand {

namespace {
// OpenBLAS starts a worker thread per processor when it opens. The whisper engine and the model
// runtime share their work out over worker pools of their own, each BLAS call running on the
// worker that makes it, so OpenBLAS is set to one thread and its workers are stopped at once. The
// order matters: a call to openblas_set_num_threads after the stop would start the workers again,
// and nothing in the program makes one.
void keepSingleThreaded(void *handle)
{
    using SetThreads = void (*)(int);
    using StopThreads = int (*)();
    if (auto set = reinterpret_cast<SetThreads>(dlsym(handle, "openblas_set_num_threads")))
        set(1);
    if (auto stop = reinterpret_cast<StopThreads>(dlsym(handle, "blas_thread_shutdown_")))
        stop();
}
} // namespace

Library &openBlas()
{
    static Library library("libopenblas.so.0", keepSingleThreaded);
    return library;
}

} // namespace ondemand

using ondemand::openBlas;

extern "C" {

void openblas_set_num_threads(int threads)
{
    ONDEMAND_FUNCTION(openBlas(), openblas_set_num_threads)(threads);
}

void cblas_sgemm(OPENBLAS_CONST enum CBLAS_ORDER order, OPENBLAS_CONST enum CBLAS_TRANSPOSE transA,
                 OPENBLAS_CONST enum CBLAS_TRANSPOSE transB, OPENBLAS_CONST blasint m, OPENBLAS_CONST blasint n,
                 OPENBLAS_CONST blasint k, OPENBLAS_CONST float alpha, OPENBLAS_CONST float *a,
                 OPENBLAS_CONST blasint lda, OPENBLAS_CONST float *b, OPENBLAS_CONST blasint ldb,
                 OPENBLAS_CONST float beta, float *c, OPENBLAS_CONST blasint ldc)
{
    ONDEMAND_FUNCTION(openBlas(), cblas_sgemm)(order, transA, transB, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}

void cblas_sgemv(OPENBLAS_CONST enum CBLAS_ORDER order, OPENBLAS_CONST enum CBLAS_TRANSPOSE trans,
                 OPENBLAS_CONST blasint m, OPENBLAS_CONST blasint n, OPENBLAS_CONST float alpha,
                 OPENBLAS_CONST float *a, OPENBLAS_CONST blasint lda, OPENBLAS_CONST float *x,
                 OPENBLAS_CONST blasint incx, OPENBLAS_CONST float beta, float *y, OPENBLAS_CONST blasint incy)
{
    ONDEMAND_FUNCTION(openBlas(), cblas_sgemv)(order, trans, m, n, alpha, a, lda, x, incx, beta, y, incy);
}

void cblas_scopy(OPENBLAS_CONST blasint n, OPENBLAS_CONST float *x, OPENBLAS_CONST blasint incx, float *y,
                 OPENBLAS_CONST blasint incy)
{
    ONDEMAND_FUNCTION(openBlas(), cblas_scopy)(n, x, incx, y, incy);
}

} // extern "C"

# A population's time courses saved as they come: a folder of R data files
# (saveRDS), one per chunk of subjects, named by the chunk's first subject,
# beside subjects.rds, the subjects' table. Base R reads it back, a chunk at a
# time: tarnsim_read_courses() reads only the files that hold the subjects asked for.
chunk_pattern <- "^courses-([0-9]+)\\.rds$"

start_saving <- function(path) {
    if (!is.character(path) || length(path) != 1L || is.na(path) || !nzchar(path)) {
        abort("save must be the path of a folder", "tarnsim_usage_error")
    }
    if (file.exists(path) && (!dir.exists(path) || length(list.files(path, all.files = TRUE,
                                                                   no.. = TRUE)))) {
        abort(sprintf("save: '%s' exists and is not an empty folder", path),
              "tarnsim_usage_error")
    }
    if (!dir.exists(path) && !dir.create(path, recursive = TRUE)) {
        abort(sprintf("save: cannot create the folder '%s'", path), "tarnsim_usage_error")
    }
}

# The completed subjects' courses of a chunk: subject, time and the outputs.
save_chunk <- function(path, chunk, times, outputs) {
    completed <- which(vapply(chunk$courses, function(c) is.data.frame(c$result), TRUE))
    if (!length(completed)) return(invisible())
    frames <- lapply(completed, function(k) {
        frame <- chunk$courses[[k]]$result
        data.frame(subject = chunk$first + k - 1, frame[c("time", outputs)], check.names = FALSE)
    })
    courses <- do.call(rbind, frames)
    rownames(courses) <- NULL
    saveRDS(courses, file.path(path, sprintf("courses-%012.0f.rds", chunk$first)))
}

tarnsim_read_courses <- function(path, subjects = NULL) {
    if (!is.character(path) || length(path) != 1L || !dir.exists(path)) {
        abort(sprintf("%s is not a folder of saved courses", describe(path)),
              "tarnsim_usage_error")
    }
    files <- list.files(path, pattern = chunk_pattern)
    firsts <- as.numeric(sub(chunk_pattern, "\\1", files))
    order <- order(firsts)
    files <- files[order]
    firsts <- firsts[order]
    if (!is.null(subjects)) {
        if (!is.numeric(subjects) || anyNA(subjects)) {
            abort("subjects must be subject numbers (from 0)", "tarnsim_usage_error")
        }
        # A chunk holds the subjects from its first to the next chunk's first.
        ends <- c(firsts[-1L], Inf)
        wanted <- vapply(seq_along(files), function(k) {
            any(subjects >= firsts[k] & subjects < ends[k])
        }, TRUE)
        files <- files[wanted]
    }
    frames <- lapply(file.path(path, files), readRDS)
    courses <- if (length(frames)) do.call(rbind, frames) else data.frame(subject = numeric(0))
    if (!is.null(subjects)) courses <- courses[courses$subject %in% subjects, , drop = FALSE]
    rownames(courses) <- NULL
    courses
}

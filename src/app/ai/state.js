// The AI module's state in this window: one named place.

/**
 * A fresh module state. Fields: jobSeq (counter of job ids, shared by the
 * connection test and the conversation), job (id of the job whose events are
 * taken), testing (a connection test runs), testFailed (its job ended with
 * "ai-error"), acc (the current reply so far), and the conversation's fields,
 * which the conversation module fills.
 */
export function newAiState() {
  return {
    jobSeq: 0,
    job: null,
    testing: false,
    testFailed: false,
    acc: '',
  };
}

/** The AI state of this window. */
export const ai = newAiState();

/** The next job id with `prefix` ("ai-" or "ai-test-"). */
export function nextJobId(prefix = 'ai-') {
  ai.jobSeq += 1;
  return prefix + ai.jobSeq;
}

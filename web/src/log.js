// The page's one logger: each part of the editor and each plug-in writes its
// console lines through a logger that carries its tag, so every line reads
// "[Tag] text" and one place decides how lines are written.
//
//   const log = createLogger('Editor');
//   log.error('autosave:', e);      // console.error('[Editor] autosave:', e)

const METHODS = { debug: 'debug', info: 'log', warn: 'warn', error: 'error' };

/** A logger whose lines start with "[tag]"; further arguments follow as given. */
export function createLogger(tag) {
  const prefix = `[${tag}]`;
  const logger = { tag };
  for (const [level, method] of Object.entries(METHODS)) {
    // The console is looked up per line, so a page or test that replaces it sees every line.
    logger[level] = (first, ...rest) =>
      typeof first === 'string' ? console[method](`${prefix} ${first}`, ...rest) : console[method](prefix, first, ...rest);
  }
  return logger;
}

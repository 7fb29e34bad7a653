// Texts the host answers (errors, console lines) are Chinese, the host's own
// words. With the interface in English the page shows them translated through
// the table locales/host-en.js; text the table does not know is shown as it is.
import table from '../locales/host-en.js';
import { compileTextTable } from '../plugins/sdk/text-table.js';

const toEnglish = compileTextTable(table);

/** `text` (or an error's message) as the page shows it in `lang` ('zh' or 'en'). */
export function translateHostText(text, lang) {
  const s = typeof text === 'string' ? text : (text?.message ?? String(text ?? ''));
  return lang === 'en' ? toEnglish(s) : s;
}

// The language a plug-in speaks: the host's, followed as the user changes it.
// A plug-in keeps its Chinese texts where it uses them and an English table
// keyed by those texts (its texts.js); `createTranslator(en)` gives the
// function that turns a text into the current language.
import { ref } from 'vue';
import { PluginCoreAPI } from './core-api.js';
import { compileTextTable, hasHan } from './text-table.js';

/** 'zh' or 'en'; Chinese until the host says otherwise. */
export const pluginLanguage = ref('zh');

let stopFollowing = null;

/** Takes the host's language from `api.language` and follows its changes. */
export function followHostLanguage(api) {
  stopFollowing?.();
  stopFollowing = null;
  const language = api?.language;
  if (!language) return;
  pluginLanguage.value = language.current?.() === 'en' ? 'en' : 'zh';
  const stop = language.onChange?.((next) => {
    pluginLanguage.value = next === 'en' ? 'en' : 'zh';
  });
  if (typeof stop === 'function') stopFollowing = stop;
}

function fill(text, params) {
  return text.replace(/\{(\w+)\}/g, (m, k) => (k in params ? String(params[k]) : m));
}

/**
 * `tr(text, params)`: `text` (a Chinese text of the plug-in, or one composed
 * from them: the table's "{}" patterns) in the current language, its {name}
 * placeholders filled from `params`. A text the English table lacks stays
 * Chinese. `zh` optionally gives Chinese for texts that come in English
 * (a library's or the renderer's words).
 */
export function createTranslator(en, zh = {}) {
  const toEnglish = compileTextTable(en);
  return (text, params) => {
    const s = String(text ?? '');
    let out = s;
    if (pluginLanguage.value !== 'en') out = zh[s] ?? s;
    else {
      out = en[s] ?? toEnglish(s);
      // What is left Chinese came from the host (an error inside a caption).
      if (hasHan(out)) out = hostText(out);
    }
    return params ? fill(out, params) : out;
  };
}

/** A text the host answered (an error), as the host's page shows it in its language. */
export function hostText(text) {
  const s = typeof text === 'string' ? text : (text?.message ?? String(text ?? ''));
  return PluginCoreAPI?.language?.hostText?.(s) ?? s;
}

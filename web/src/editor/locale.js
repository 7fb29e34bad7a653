// The editor's texts in one table per language. The language follows the
// system's unless the user picked one (View > Language, kept in the store).
import { ref } from 'vue';
import zh from '../locales/zh.json';
import en from '../locales/en.json';
import { translateHostText } from './host-text.js';

export const TABLES = { zh, en };
export const LOCALES = ['zh', 'en'];

/** 'zh' for any Chinese system language, else 'en'. */
export function systemLocale(languages) {
  for (const l of languages ?? []) {
    if (/^zh\b/i.test(l)) return 'zh';
    if (/^en\b/i.test(l)) return 'en';
  }
  return 'en';
}

export const locale = ref(systemLocale(typeof navigator === 'undefined' ? [] : navigator.languages ?? [navigator.language]));

/** The text for `key` in the current language, with {name} placeholders filled. */
export function t(key, params) {
  const text = TABLES[locale.value]?.[key] ?? TABLES.en[key] ?? key;
  if (!params) return text;
  return text.replace(/\{(\w+)\}/g, (m, k) => (k in params ? String(params[k]) : m));
}

/** A text the host answered, shown in the current language (see host-text.js). */
export function hostText(text) {
  return translateHostText(text, locale.value);
}

/** A built-in transition's name (or description, `part` 'desc') in the current language; `fallback` for any other. */
export function transitionText(id, fallback, part = 'name') {
  const key = `transition_${part}_${id}`;
  const text = TABLES[locale.value]?.[key];
  return text ?? fallback;
}

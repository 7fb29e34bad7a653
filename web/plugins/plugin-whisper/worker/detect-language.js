// Spoken-language detection for Whisper. Without a language the recognition
// library decodes as English, so "auto" is done here: one decoder step from
// <|startoftranscript|> over the first 30 s window, then the most likely of
// the model's language tokens (generation_config.lang_to_id).
import { Tensor } from '@huggingface/transformers';

const WINDOW_SAMPLES = 30 * 16000;

/** Picks the language code whose token has the highest score in `logits`. */
export function pickLanguage(logits, langToId) {
  let best = null;
  let bestScore = -Infinity;
  for (const [token, id] of Object.entries(langToId)) {
    const score = logits[id];
    if (score > bestScore) {
      bestScore = score;
      best = token;
    }
  }
  if (best === null) throw new Error('模型不支持语言识别');
  return best.replace(/^<\|/, '').replace(/\|>$/, '');
}

/** Detects the language of `audio` (16 kHz mono) with a loaded recognition pipeline. */
export async function detectLanguage(pipe, audio) {
  const gen = pipe.model.generation_config ?? {};
  const langToId = gen.lang_to_id;
  if (!langToId || !Object.keys(langToId).length) throw new Error('模型不支持语言识别');
  const sot = gen.decoder_start_token_id ?? pipe.model.config.decoder_start_token_id;
  const { input_features } = await pipe.processor(audio.subarray(0, WINDOW_SAMPLES));
  const decoder_input_ids = new Tensor('int64', BigInt64Array.of(BigInt(sot)), [1, 1]);
  const out = await pipe.model({ input_features, decoder_input_ids });
  const vocab = out.logits.dims.at(-1);
  const data = out.logits.data;
  const last = data.subarray(data.length - vocab);
  const language = pickLanguage(last, langToId);
  for (const [key, value] of Object.entries(out)) {
    if (key !== 'logits' && value && typeof value.dispose === 'function') value.dispose();
  }
  return language;
}

#!/usr/bin/python3
"""Writes a tiny stand-in Whisper model in the hub's folder layout.

The graphs have the real input and output names and shapes of an exported
Whisper (encoder: input_features -> last_hidden_state; merged decoder:
input_ids, encoder_hidden_states, past_key_values.*, use_cache_branch ->
logits, present.*), but no learnt weights: the decoder plays a script.

  * The encoder reduces the log-mel features to their mean and spreads it
    over last_hidden_state.
  * The decoder reads that mean to tell speech from silence and emits, by
    position in the sequence, one of two token scripts:
      speech : <|sot|> <|zh|> <|transcribe|> <|0.00|> 你好 <|2.00|><|2.00|> 世界 <|4.00|> <|eot|>
      silence: <|sot|> <|en|> <|transcribe|> <|0.00|> quiet <|1.00|> <|eot|>
    (in every 30 s window, so a long clip gives one pair of segments per window).
    So language detection (one step after <|startoftranscript|>) finds "zh"
    for speech and "en" for silence, and two different clips give two
    different transcripts.

Usage: make_whisper_standin.py <output folder>
"""
import json
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

D_MODEL, HEADS, LAYERS = 8, 2, 1
DK = D_MODEL // HEADS
FRAMES, MELS = 3000, 80
ENC_POSITIONS = FRAMES // 2
MAX_POS = 40
# Mean of the normalised log-mel of digital silence is -1.5; speech is higher.
SPEECH_THRESHOLD = -1.4


def bytes_to_unicode():
    bs = list(range(ord("!"), ord("~") + 1)) + list(range(ord("¡"), ord("¬") + 1)) + list(range(ord("®"), ord("ÿ") + 1))
    cs = bs[:]
    n = 0
    for b in range(256):
        if b not in bs:
            bs.append(b)
            cs.append(256 + n)
            n += 1
    return dict(zip(bs, [chr(c) for c in cs]))


BYTE_CHARS = bytes_to_unicode()
vocab = {BYTE_CHARS[b]: b for b in range(256)}
LANGS = ["en", "zh", "de", "es", "ru", "ko", "fr", "ja"]
specials = ["<|endoftext|>", "<|startoftranscript|>"] + [f"<|{l}|>" for l in LANGS] + [
    "<|translate|>", "<|transcribe|>", "<|startoflm|>", "<|startofprev|>", "<|nospeech|>", "<|notimestamps|>"]
for s in specials:
    vocab[s] = len(vocab)
TS_BEGIN = len(vocab)
for i in range(1501):
    vocab[f"<|{i * 0.02:.2f}|>"] = len(vocab)
VOCAB = len(vocab)
ID = vocab.__getitem__


def text_ids(text):
    return [vocab[BYTE_CHARS[b]] for b in text.encode("utf-8")]


def script(lang, segments):
    # Row p holds the token that follows position p.
    seq = [ID(f"<|{lang}|>"), ID("<|transcribe|>")]
    for start, text, end in segments:
        seq += [ID(f"<|{start}|>")] + text_ids(text) + [ID(f"<|{end}|>")]
    seq.append(ID("<|endoftext|>"))
    table = np.zeros((MAX_POS, VOCAB), np.float32)
    for p in range(MAX_POS):
        table[p, seq[p] if p < len(seq) else ID("<|endoftext|>")] = 20.0
    return table


SCRIPTS = np.stack([
    script("en", [("0.00", " quiet", "1.00")]),
    script("zh", [("0.00", "你好", "2.00"), ("2.00", "世界", "4.00")]),
])


def const(name, arr):
    return helper.make_node("Constant", [], [name], value=numpy_helper.from_array(np.asarray(arr), name + "_v"))


def encoder():
    nodes = [
        helper.make_node("ReduceMean", ["input_features"], ["m"], axes=[1, 2], keepdims=1),
        const("shape", np.array([1, ENC_POSITIONS, D_MODEL], np.int64)),
        helper.make_node("Expand", ["m", "shape"], ["last_hidden_state"]),
    ]
    g = helper.make_graph(
        nodes, "encoder",
        [helper.make_tensor_value_info("input_features", TensorProto.FLOAT, ["batch_size", MELS, FRAMES])],
        [helper.make_tensor_value_info("last_hidden_state", TensorProto.FLOAT, ["batch_size", ENC_POSITIONS, D_MODEL])])
    return g


def decoder():
    f = TensorProto.FLOAT
    inputs = [
        helper.make_tensor_value_info("input_ids", TensorProto.INT64, ["batch_size", "decoder_sequence_length"]),
        helper.make_tensor_value_info("encoder_hidden_states", f, ["batch_size", "encoder_sequence_length", D_MODEL]),
    ]
    outputs = [helper.make_tensor_value_info("logits", f, ["batch_size", "decoder_sequence_length", VOCAB])]
    nodes = [
        # Which script: speech when the encoder's mean is above the threshold.
        helper.make_node("ReduceMean", ["encoder_hidden_states"], ["em"], axes=[1, 2], keepdims=0),
        const("thr", np.array(SPEECH_THRESHOLD, np.float32)),
        helper.make_node("Greater", ["em", "thr"], ["is_speech"]),
        helper.make_node("Cast", ["is_speech"], ["sel"], to=TensorProto.INT64),
        const("scripts", SCRIPTS),
        helper.make_node("Gather", ["scripts", "sel"], ["rows"], axis=0),  # [B, MAX_POS, V]
        # Positions of the new tokens: past length + 0..S-1, clamped to the table.
        helper.make_node("Shape", ["past_key_values.0.decoder.key"], ["pshape"]),
        const("i2", np.array([2], np.int64)),
        helper.make_node("Gather", ["pshape", "i2"], ["plen1"], axis=0),
        const("i0", np.array(0, np.int64)),
        helper.make_node("Squeeze", ["plen1"], ["plen"]),
        helper.make_node("Shape", ["input_ids"], ["ishape"]),
        const("i1", np.array([1], np.int64)),
        helper.make_node("Gather", ["ishape", "i1"], ["slen1"], axis=0),
        helper.make_node("Squeeze", ["slen1"], ["slen"]),
        helper.make_node("Add", ["plen", "slen"], ["stop"]),
        const("one", np.array(1, np.int64)),
        helper.make_node("Range", ["plen", "stop", "one"], ["pos_raw"]),
        const("maxp", np.array(MAX_POS - 1, np.int64)),
        helper.make_node("Min", ["pos_raw", "maxp"], ["pos"]),
        helper.make_node("Gather", ["rows", "pos"], ["logits"], axis=1),  # [B, S, V]
        # The decoder cache records the token ids it has seen.
        helper.make_node("Cast", ["input_ids"], ["idsf"], to=TensorProto.FLOAT),
        const("ax13", np.array([1, 3], np.int64)),
        helper.make_node("Unsqueeze", ["idsf", "ax13"], ["ids4"]),  # [B,1,S,1]
        const("kvshape", np.array([1, HEADS, 1, DK], np.int64)),
        helper.make_node("Expand", ["ids4", "kvshape"], ["newkv"]),
        # Cross-attention cache: from encoder_hidden_states on the first step, carried after.
        const("eshape", np.array([0, -1, HEADS, DK], np.int64)),
        helper.make_node("Reshape", ["encoder_hidden_states", "eshape"], ["e4"]),
        helper.make_node("Transpose", ["e4"], ["ekv"], perm=[0, 2, 1, 3]),
    ]
    for i in range(LAYERS):
        for kind in ("decoder", "encoder"):
            for kv in ("key", "value"):
                seq = "past_decoder_sequence_length" if kind == "decoder" else "encoder_sequence_length_out"
                inputs.append(helper.make_tensor_value_info(f"past_key_values.{i}.{kind}.{kv}", f, ["batch_size", HEADS, seq, DK]))
                oseq = "past_decoder_sequence_length + 1" if kind == "decoder" else "encoder_sequence_length_out"
                outputs.append(helper.make_tensor_value_info(f"present.{i}.{kind}.{kv}", f, ["batch_size", HEADS, oseq, DK]))
        for kv in ("key", "value"):
            nodes.append(helper.make_node("Concat", [f"past_key_values.{i}.decoder.{kv}", "newkv"], [f"present.{i}.decoder.{kv}"], axis=2))
            then_g = helper.make_graph(
                [helper.make_node("Identity", [f"past_key_values.{i}.encoder.{kv}"], [f"t_{i}_{kv}"])], f"then_{i}_{kv}", [],
                [helper.make_tensor_value_info(f"t_{i}_{kv}", f, None)])
            else_g = helper.make_graph(
                [helper.make_node("Identity", ["ekv"], [f"e_{i}_{kv}"])], f"else_{i}_{kv}", [],
                [helper.make_tensor_value_info(f"e_{i}_{kv}", f, None)])
            nodes.append(helper.make_node("If", ["use_cache_branch"], [f"present.{i}.encoder.{kv}"], then_branch=then_g, else_branch=else_g))
    inputs.append(helper.make_tensor_value_info("use_cache_branch", TensorProto.BOOL, [1]))
    return helper.make_graph(nodes, "decoder_merged", inputs, outputs)


def save(graph, path):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)], producer_name="fennlow-standin")
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, path)


def main(out):
    os.makedirs(os.path.join(out, "onnx"), exist_ok=True)
    enc, dec = encoder(), decoder()
    # Every weight type the loader may ask for; the stand-in has no weights to quantise.
    for suffix in ("", "_q4", "_quantized"):
        save(enc, os.path.join(out, "onnx", f"encoder_model{suffix}.onnx"))
        save(dec, os.path.join(out, "onnx", f"decoder_model_merged{suffix}.onnx"))
    eot, sot = ID("<|endoftext|>"), ID("<|startoftranscript|>")
    config = {
        "architectures": ["WhisperForConditionalGeneration"], "model_type": "whisper",
        "d_model": D_MODEL, "encoder_layers": 1, "decoder_layers": LAYERS,
        "encoder_attention_heads": HEADS, "decoder_attention_heads": HEADS,
        "num_mel_bins": MELS, "vocab_size": VOCAB, "max_source_positions": ENC_POSITIONS,
        "max_target_positions": 448, "is_encoder_decoder": True, "use_cache": True,
        "bos_token_id": eot, "eos_token_id": eot, "pad_token_id": eot, "decoder_start_token_id": sot,
    }
    generation = {
        "bos_token_id": eot, "eos_token_id": eot, "pad_token_id": eot, "decoder_start_token_id": sot,
        "is_multilingual": True, "max_length": 448, "max_initial_timestamp_index": 50,
        "no_timestamps_token_id": ID("<|notimestamps|>"), "prev_sot_token_id": ID("<|startofprev|>"),
        "lang_to_id": {f"<|{l}|>": ID(f"<|{l}|>") for l in LANGS},
        "task_to_id": {"translate": ID("<|translate|>"), "transcribe": ID("<|transcribe|>")},
        "begin_suppress_tokens": [], "suppress_tokens": [],
        "forced_decoder_ids": None,
    }
    preprocessor = {
        "chunk_length": 30, "feature_extractor_type": "WhisperFeatureExtractor", "feature_size": MELS,
        "hop_length": 160, "n_fft": 400, "n_samples": 480000, "nb_max_frames": FRAMES,
        "padding_side": "right", "padding_value": 0.0, "processor_class": "WhisperProcessor",
        "return_attention_mask": False, "sampling_rate": 16000,
    }
    added = [{"id": vocab[t], "content": t, "single_word": False, "lstrip": False, "rstrip": False,
              "normalized": False, "special": t in specials} for t in vocab if t.startswith("<|")]
    tokenizer = {
        "version": "1.0", "truncation": None, "padding": None, "added_tokens": added, "normalizer": None,
        "pre_tokenizer": {"type": "ByteLevel", "add_prefix_space": False, "trim_offsets": True, "use_regex": True},
        "post_processor": None,
        "decoder": {"type": "ByteLevel", "add_prefix_space": True, "trim_offsets": True, "use_regex": True},
        "model": {"type": "BPE", "dropout": None, "unk_token": None, "continuing_subword_prefix": "",
                  "end_of_word_suffix": "", "fuse_unk": False, "byte_fallback": False, "vocab": vocab, "merges": []},
    }
    tokenizer_config = {
        "tokenizer_class": "WhisperTokenizer", "bos_token": "<|endoftext|>", "eos_token": "<|endoftext|>",
        "unk_token": "<|endoftext|>", "pad_token": "<|endoftext|>", "model_max_length": 1024,
        "add_prefix_space": False, "clean_up_tokenization_spaces": True,
    }
    for name, value in (("config.json", config), ("generation_config.json", generation),
                        ("preprocessor_config.json", preprocessor), ("tokenizer.json", tokenizer),
                        ("tokenizer_config.json", tokenizer_config)):
        with open(os.path.join(out, name), "w", encoding="utf-8") as fh:
            json.dump(value, fh, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1])

// The speech models offered from the model hub, shared by the worker (which
// resolves an id or repository name) and the panel (which offers them with a
// download size estimate from the parameter count).
export const MODELS = [
  { id: 'whisper-tiny', name: 'Tiny', huggingFaceId: 'onnx-community/whisper-tiny', description: 'Fastest', params: 39e6 },
  { id: 'whisper-small', name: 'Small', huggingFaceId: 'onnx-community/whisper-small', description: 'Balanced', params: 244e6 },
  { id: 'whisper-medium', name: 'Medium', huggingFaceId: 'onnx-community/whisper-medium', description: 'High', params: 769e6 },
  { id: 'whisper-large-v3-turbo', name: 'Large v3 Turbo', huggingFaceId: 'onnx-community/whisper-large-v3-turbo', description: 'Best', params: 809e6 },
];
